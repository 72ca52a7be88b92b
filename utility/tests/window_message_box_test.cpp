// The real message boxes behind Form1::messages(): OK only with the title "Bitmora" unless a
// title is named, and the Yes/No question answering true for Yes only.
#include "io/messages.h"
#include "window/form1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Starts with empty strings and no buttons, so if no box was recorded the comparisons fail.
struct SeenBox {
    QString title, text;
    QMessageBox::StandardButtons buttons;
};

// Answers the next modal message box with `answer`, recording what it showed.
void answerNextBox(SeenBox &seen, QMessageBox::StandardButton answer) {
    // Must be called before the box is opened: opening it blocks the test, and the timer fires
    // inside the box's own event loop. `seen` is captured by reference and has to live until then.
    QTimer::singleShot(0, [&seen, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Copies everything before the click, which closes the box. `answer` must be one of the
        // buttons the box offers.
        seen = {box->windowTitle(), box->text(), box->standardButtons()};
        box->button(answer)->click();
    });
}
} // namespace

class WindowMessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void okBox_data() {
        QTest::addColumn<QString>("title"); // empty: the default title
        QTest::addColumn<QString>("shownTitle");
        QTest::newRow("default title") << QString() << "Bitmora";
        QTest::newRow("named title") << "Error"
                                     << "Error";
    }
    void okBox() {
        QFETCH(QString, title);
        QFETCH(QString, shownTitle);
        Form1 form;
        SeenBox seen;
        answerNextBox(seen, QMessageBox::Ok);
        // An empty title stands for calling show() with the text alone, which is the way to get
        // the default title.
        if (title.isEmpty())
            form.messages().show(QStringLiteral("Output error!!"));
        else
            form.messages().show(QStringLiteral("Output error!!"), title);
        QCOMPARE(seen.title, shownTitle);
        QCOMPARE(seen.text, QStringLiteral("Output error!!"));
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void yesNo_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("Yes") << QMessageBox::Yes << true;
        QTest::newRow("No") << QMessageBox::No << false;
    }
    void yesNo() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, result);
        Form1 form;
        SeenBox seen;
        answerNextBox(seen, answer);
        // The call returns once the timer has clicked the answer, so `seen` is filled by the time
        // of the checks below.
        QCOMPARE(form.messages().askYesNo(QStringLiteral("Sure?"), QStringLiteral("Clear")), result);
        QCOMPARE(seen.title, QStringLiteral("Clear"));
        QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    }

    // A recording sink replaces the boxes; nullptr brings the real ones back.
    void sinkCanBeSwapped() {
        // Declared before the form and therefore destroyed after it, so the form's pointer to it
        // stays valid.
        struct Counting : MessageSink {
            int shown = 0;
            void show(const QString &, const QString &) override { ++shown; }
            bool askYesNo(const QString &, const QString &) override { return true; }
        } counting;
        Form1 form;
        // Remembers the address of the real sink, so the last check proves that the same object
        // comes back.
        MessageSink *real = &form.messages();
        form.setMessageSink(&counting);
        // No answer is queued here, so a real box would block the test.
        form.messages().show(QStringLiteral("x"));
        QCOMPARE(counting.shown, 1);
        form.setMessageSink(nullptr);
        QCOMPARE(&form.messages(), real);
    }
};

QTEST_MAIN(WindowMessageBoxTest)
#include "window_message_box_test.moc"
