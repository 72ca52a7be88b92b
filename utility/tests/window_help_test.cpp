// HELP: which help file is handed to the desktop, and what the user is told when there is no
// help file or nothing that opens text files.
#include "window/help_controller.h"

#include "recording_sink.h"
#include "window/form1.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns void because QVERIFY leaves the function with a plain return. A failure here is recorded
// but ends only this helper, not the calling test.
void writeHelpFile(const QString &folder, const QByteArray &content) {
    QFile file(QDir(folder).filePath(QStringLiteral("QZ_DLL_Help.TXT")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class WindowHelpTest : public QObject {
    Q_OBJECT
    QString m_startDir;

private slots:
    void initTestCase() { m_startDir = QDir::currentPath(); }
    // Runs after each test, failed ones included, since help() moves the whole process into a
    // temporary folder that is deleted when it returns.
    void cleanup() { QDir::setCurrent(m_startDir); }

    // The first row has the file in both places, so it settles the order: the current directory
    // wins. In the last row the file is found and handed over, but the opener reports failure, so
    // a URL and a message are both expected.
    void help_data() {
        QTest::addColumn<bool>("inCurrentDir");
        QTest::addColumn<bool>("besideProgram");
        QTest::addColumn<bool>("openerSucceeds");
        QTest::addColumn<QString>("opened");  // "current", "program" or "" (nothing opened)
        QTest::addColumn<QString>("message"); // the start of the message shown, "" for none
        QTest::newRow("file in the current directory") << true << true << true << "current"
                                                       << "";
        QTest::newRow("only beside the program") << false << true << true << "program"
                                                 << "";
        QTest::newRow("no help file anywhere") << false << false << true << ""
                                               << "Bitmora|The help file QZ_DLL_Help.TXT was not found in ";
        QTest::newRow("nothing opens text files") << true << false << false << "current"
                                                  << "Bitmora|No program is set up to open text files.";
    }

    void help() {
        QFETCH(bool, inCurrentDir);
        QFETCH(bool, besideProgram);
        QFETCH(bool, openerSucceeds);
        QFETCH(QString, opened);
        QFETCH(QString, message);

        QTemporaryDir current, program;
        QVERIFY(current.isValid() && program.isValid());
        if (inCurrentDir)
            writeHelpFile(current.path(), "here");
        if (besideProgram)
            writeHelpFile(program.path(), "shipped");
        // Must come before the click, because the current directory is where the file is looked
        // for first.
        QVERIFY(QDir::setCurrent(current.path()));

        Form1 form;
        RecordingSink sink;
        form.setMessageSink(&sink);
        QList<QUrl> urls;
        // The lambda takes the place of the desktop: it records each URL and returns the row's
        // result, so no real program starts. It captures urls by reference, so urls has to outlive
        // the controller.
        HelpController help(form, program.path(), [&](const QUrl &url) {
            urls << url;
            return openerSucceeds;
        });

        QTest::mouseClick(form.Command3, Qt::LeftButton);

        if (opened.isEmpty()) {
            QVERIFY(urls.isEmpty());
        } else {
            const QString folder = opened == "current" ? current.path() : program.path();
            // Comparing the whole list also proves that the file was handed over exactly once.
            QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(QDir(folder).filePath("QZ_DLL_Help.TXT"))});
        }
        if (message.isEmpty()) {
            QVERIFY2(sink.shown.isEmpty(), qPrintable(sink.shown.join('|')));
        } else {
            QCOMPARE(sink.shown.size(), 1);
            QVERIFY2(sink.shown[0].startsWith(message), qPrintable(sink.shown[0]));
            // Checked separately because the expected start in the "nothing opens text files" row
            // does not contain the file name, yet the user must still learn which file was meant.
            QVERIFY(sink.shown[0].contains("QZ_DLL_Help.TXT"));
        }
    }

    // The help file ships beside the program and covers what a technician looks up.
    void shippedHelpFile() {
        QFile file(QStringLiteral(QZ_BIN_DIR "/QZ_DLL_Help.TXT"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray text = file.readAll();
        // The search is case-sensitive, so rewording the help text can fail here. The topic
        // doubles as the failure message and names the entry that is missing.
        for (const char *topic :
             {"Open File", "Define NV-Image", "Print Test", "Bar Code", "CR / Status Back", "QZ_COMn",
              "/dev/ttyS", "QZ_LPTn", "/dev/lp", "QZ_Dump.Txt", "/qzdll.log", "QZ4100_LOG", "TCP/IP", "USB"})
            QVERIFY2(text.contains(topic), topic);
    }
};

QTEST_MAIN(WindowHelpTest)
#include "window_help_test.moc"
