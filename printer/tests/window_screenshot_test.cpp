// The printer's window on a real X display: qz-virtual-printer runs with a display under Xvfb
// (no --headless), a receipt arrives over loopback TCP, and a screenshot of the whole screen
// must show on the paper roll, dot for dot, the page the printer wrote for the same job.
// Skipped where Xvfb is not installed.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace {

// A short receipt: centred double-size title, items, an emphasised total, a feed and a cut.
QByteArray receiptJob() {
    QByteArray job = QByteArray::fromHex("1b40 1b6101 1d2111") + "QZ CORNER SHOP\n";
    job += QByteArray::fromHex("1d2100 1b6100") + "Coffee                      2.50\n";
    job += "Bagel, sesame               1.80\n";
    job += "Orange juice                3.20\n";
    job += "--------------------------------\n";
    job +=
        QByteArray::fromHex("1b4501") + "TOTAL                       7.50\n" + QByteArray::fromHex("1b4500");
    job += QByteArray::fromHex("1b6101") + "Thank you!\n" + QByteArray::fromHex("1b6403 1d5601");
    return job;
}

// Where `page` appears in `shot` whole and pixel for pixel (both 8-bit grey); (-1, -1) when
// nowhere. Rows of its last inked row are searched for, then the whole page is compared there.
QPoint findPage(const QImage &shot, const QImage &page) {
    int anchor = page.height() - 1;
    auto inked = [&](int y) {
        const uchar *row = page.constScanLine(y);
        return std::find(row, row + page.width(), uchar(0)) != row + page.width();
    };
    while (anchor >= 0 && !inked(anchor))
        --anchor;
    if (anchor < 0 || shot.width() < page.width())
        return {-1, -1};
    const uchar *needle = page.constScanLine(anchor);
    for (int y = anchor; y + (page.height() - anchor) <= shot.height(); ++y) {
        const uchar *row = shot.constScanLine(y);
        const uchar *end = row + shot.width();
        for (const uchar *at = std::search(row, end, needle, needle + page.width()); at != end;
             at = std::search(at + 1, end, needle, needle + page.width())) {
            const int x = int(at - row), top = y - anchor;
            bool whole = true;
            for (int r = 0; r < page.height() && whole; ++r)
                whole = std::equal(page.constScanLine(r), page.constScanLine(r) + page.width(),
                                   shot.constScanLine(top + r) + x);
            if (whole)
                return {x, top};
        }
    }
    return {-1, -1};
}

QImage grey(const QString &path) {
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

// Reads what a process prints until `pattern` matches; its first capture, or empty.
QString waitFor(QProcess &process, const QRegularExpression &pattern, QString &said) {
    if (!process.waitForStarted(10000)) {
        said = process.errorString();
        return {};
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        said += QString::fromLocal8Bit(process.readAllStandardOutput());
        const QRegularExpressionMatch m = pattern.match(said);
        if (m.hasMatch())
            return m.captured(1);
    }
    said += QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // this child alone, by its id
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

class WindowScreenshotTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QProcess m_xvfb, m_printer;

private slots:
    void cleanup() {
        stop(m_printer);
        stop(m_xvfb);
    }

    void paperRollShowsTheReceipt() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        QVERIFY2(!import.isEmpty(), "ImageMagick's import is missing (scripts/setup.sh installs it)");
        QVERIFY(m_dir.isValid());

        // Xvfb picks a free display itself and prints its number.
        m_xvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        QString said;
        const QString display = waitFor(m_xvfb, QRegularExpression(QStringLiteral("^(\\d+)\\n")), said);
        QVERIFY2(!display.isEmpty(), qPrintable(QStringLiteral("Xvfb gave no display: ") + said));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_printer.setProcessEnvironment(env);
        const QString out = m_dir.filePath(QStringLiteral("paper"));
        m_printer.start(QStringLiteral(QZVP_PROGRAM),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--no-pty"), QStringLiteral("--state-dir"),
                         m_dir.filePath(QStringLiteral("state")), QStringLiteral("-o"), out});
        said.clear();
        const quint16 port =
            waitFor(m_printer, QRegularExpression(QStringLiteral("listening on \\S+ \\(port (\\d+)\\)")),
                    said)
                .toUShort();
        QVERIFY2(port, qPrintable(QStringLiteral("the printer did not start: ") + said));

        QTcpSocket host;
        host.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(host.waitForConnected(10000));
        host.write(receiptJob());
        QVERIFY(host.waitForBytesWritten(10000));
        host.disconnectFromHost();

        // The page as the printer wrote it for this job.
        QImage page;
        const QString pagePath = out + QStringLiteral("/page-0001.png");
        QTRY_VERIFY_WITH_TIMEOUT(!(page = grey(pagePath)).isNull(), 20000);
        QCOMPARE(page.width(), 576);
        qsizetype ink = 0;
        for (int y = 0; y < page.height(); ++y)
            ink += std::count(page.constScanLine(y), page.constScanLine(y) + page.width(), uchar(0));
        QVERIFY2(ink > 3000, qPrintable(QStringLiteral("the receipt printed only %1 dots").arg(ink)));

        // Screenshots until the roll shows it (the window draws it a moment after the file).
        const QString shotPath = QStringLiteral(QZVP_SHOT_PATH);
        QPoint at(-1, -1);
        QString importSaid;
        QDeadlineTimer deadline(20000);
        while (at.x() < 0 && !deadline.hasExpired()) {
            QProcess shot;
            shot.setProcessEnvironment(env);
            shot.start(import, {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
            shot.waitForFinished(20000);
            importSaid = QString::fromLocal8Bit(shot.readAllStandardError());
            const QImage screen = grey(shotPath);
            if (!screen.isNull())
                at = findPage(screen, page);
            if (at.x() < 0)
                QTest::qWait(250);
        }
        if (at.x() < 0)
            m_dir.setAutoRemove(false); // keep the page for a look beside the screenshot
        QVERIFY2(at.x() >= 0, qPrintable(QStringLiteral("the paper roll does not show the page %1 %2x%3; the "
                                                        "screen is in %4 %5")
                                             .arg(pagePath)
                                             .arg(page.width())
                                             .arg(page.height())
                                             .arg(shotPath, importSaid)));
    }
};

QTEST_GUILESS_MAIN(WindowScreenshotTest)
#include "window_screenshot_test.moc"
