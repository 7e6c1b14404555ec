// Drawing boxes into an editor with the keys, as the user does: what the
// lines hold afterwards (in CP949 bytes, where one cell is two bytes) and
// what is never lost.

#include "components/linedraw/linedraw.h"
#include "platform/codec.h"

#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>

class LineDrawTest : public QObject
{
    Q_OBJECT

    QTextEdit *edit = nullptr;
    TLineDraw *draw = nullptr;

    void setText(const QStringList &lines, int line, int column)
    {
        edit->setPlainText(lines.join(QLatin1Char('\n')));
        QTextCursor c(edit->document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        edit->setTextCursor(c);
    }
    QString lineText(int n) const { return edit->document()->findBlockByNumber(n).text(); }
    void keys(Qt::Key key, int times = 1, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(edit, key, mods);
    }

private slots:
    void init()
    {
        edit = new QTextEdit;
        edit->resize(400, 300);
        draw = new TLineDraw(edit);
        draw->setMemo(edit);
        edit->show();
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        edit->setFocus();
    }
    void cleanup()
    {
        delete edit;
        edit = nullptr;
    }

    void drawsLinesAndCorners()
    {
        setText({"", "", ""}, 0, 0);
        keys(Qt::Key_Right, 1, Qt::AltModifier);
        QCOMPARE(lineText(0), QStringLiteral("──"));
        QCOMPARE(draw->caretColumn(), 2);
        QCOMPARE(draw->drawMode(), int(TLineDraw::Draw));
        keys(Qt::Key_Down); // drawing goes on without Alt
        QCOMPARE(lineText(0), QStringLiteral("─┐"));
        QCOMPARE(lineText(1), QStringLiteral("  │"));
        QCOMPARE(draw->caretLine(), 1);
        QCOMPARE(draw->caretColumn(), 2);
        // Down past the last line adds lines; Left at column 0 does nothing.
        keys(Qt::Key_Down, 3);
        QCOMPARE(edit->document()->blockCount(), 5);
        keys(Qt::Key_Left, 3);
        QCOMPARE(lineText(4), QStringLiteral("─┘"));
        QCOMPARE(draw->caretColumn(), 0);
        // Any other key ends drawing and reaches the editor.
        keys(Qt::Key_X);
        QCOMPARE(draw->drawMode(), int(TLineDraw::NotDrawing));
        QCOMPARE(lineText(4), QStringLiteral("x─┘"));
    }

    void thickLinesCrossThinOnes()
    {
        setText({"  │", "  │", "  │"}, 1, 0);
        keys(Qt::Key_Right, 1, Qt::AltModifier | Qt::ControlModifier);
        QCOMPARE(lineText(1), QStringLiteral("━┥"));
        keys(Qt::Key_Right);
        QCOMPARE(lineText(1), QStringLiteral("━┿━"));
        // Where the desktop keeps Ctrl+Alt: thin with Alt, then Shift takes the thick pen.
        setText({"  │", "  │", "  │"}, 1, 0);
        keys(Qt::Key_Right, 1, Qt::AltModifier);
        QCOMPARE(lineText(1), QStringLiteral("─┤"));
        keys(Qt::Key_Right, 1, Qt::ShiftModifier);
        QCOMPARE(lineText(1), QStringLiteral("─┾━"));
        keys(Qt::Key_Home, 1, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(lineText(1), QStringLiteral("━┿━"));
        // A straight line takes the pen: thin over thick turns it thin again.
        keys(Qt::Key_Right, 2, Qt::AltModifier);
        QCOMPARE(lineText(1), QStringLiteral("─┼─"));
    }

    void spaceStepsThroughEraseMoveAndPattern()
    {
        setText({"", ""}, 0, 0);
        keys(Qt::Key_Right, 3, Qt::AltModifier);
        QCOMPARE(lineText(0), QStringLiteral("────"));
        keys(Qt::Key_Space);
        QCOMPARE(draw->drawMode(), int(TLineDraw::Erase));
        keys(Qt::Key_Left); // erases the cell left behind, the target becomes a loose end
        QCOMPARE(lineText(0), QStringLiteral("───"));
        keys(Qt::Key_Space);
        QCOMPARE(draw->drawMode(), int(TLineDraw::Move));
        keys(Qt::Key_Left, 2);
        QCOMPARE(lineText(0), QStringLiteral("───"));
        QCOMPARE(draw->caretColumn(), 0);
        keys(Qt::Key_Space);
        QCOMPARE(draw->drawMode(), int(TLineDraw::Pattern));
        keys(Qt::Key_Down, 1); // each step stamps the next star into the cell it goes to
        keys(Qt::Key_Right, 4);
        QCOMPARE(lineText(1), QStringLiteral("☆★☆★☆"));
        keys(Qt::Key_Space);
        QCOMPARE(draw->drawMode(), int(TLineDraw::Draw));
        // With no pattern the space bar always comes back to drawing.
        draw->LineDrawPattern.clear();
        keys(Qt::Key_Space, 3);
        QCOMPARE(draw->drawMode(), int(TLineDraw::Draw));
    }

    void deleteOnALooseEndJoinsTheRestAgain()
    {
        setText({""}, 0, 0);
        keys(Qt::Key_Right, 2, Qt::AltModifier);
        QCOMPARE(lineText(0), QStringLiteral("───"));
        keys(Qt::Key_Delete); // blanks the end cell, then the editor deletes as usual
        QCOMPARE(draw->drawMode(), int(TLineDraw::NotDrawing));
        QCOMPARE(lineText(0), QStringLiteral("──"));
    }

    void cellsNeverSplitKoreanCharactersOrRemovePictures()
    {
        // "a" and then 한글: each cell drawn ends in the first byte of a Korean
        // character, which is blanked rather than cut in two.
        setText({QStringLiteral("a한글!")}, 0, 0);
        keys(Qt::Key_Right, 1, Qt::AltModifier);
        QCOMPARE(lineText(0), QStringLiteral("── !"));

        // A picture on the line stays where it is; the cell it fills is not written.
        setText({QStringLiteral("ab")}, 0, 0);
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        edit->document()->addResource(QTextDocument::ImageResource, QUrl("pic"), img);
        QTextCursor c(edit->document());
        c.movePosition(QTextCursor::End);
        QTextImageFormat f;
        f.setName("pic");
        c.insertImage(f);
        c.insertText(QStringLiteral("cd"));
        c.movePosition(QTextCursor::StartOfBlock);
        edit->setTextCursor(c);
        keys(Qt::Key_End, 1, Qt::AltModifier);
        const QString after = lineText(0);
        QCOMPARE(after.count(QChar::ObjectReplacementCharacter), 1);
        QVERIFY(after.startsWith(QStringLiteral("─")));
    }

    void aStrokeIsOneUndoStepAndReadOnlyTextIsLeftAlone()
    {
        setText({"keep"}, 0, 4);
        keys(Qt::Key_Right, 1, Qt::AltModifier);
        QCOMPARE(lineText(0), QStringLiteral("keep──"));
        edit->undo();
        QCOMPARE(lineText(0), QStringLiteral("keep"));

        edit->setReadOnly(true);
        keys(Qt::Key_Right, 1, Qt::AltModifier);
        QCOMPARE(lineText(0), QStringLiteral("keep"));
        QCOMPARE(draw->drawMode(), int(TLineDraw::NotDrawing));
    }

    // The owner's events see every key after the drawing has handled it, with
    // the editor as sender, and what they leave is what the editor gets.
    void keyEventsFollowTheDrawingAndDecideWhatTheEditorGets()
    {
        QStringList seen;
        draw->OnDrawModeChange = [&](TLineDraw *sender) {
            QCOMPARE(sender, draw);
            seen << QStringLiteral("mode %1").arg(draw->drawMode());
        };
        draw->OnKeyDown = [&](QTextEdit *sender, int &key, Qt::KeyboardModifiers) {
            QCOMPARE(sender, edit);
            seen << QStringLiteral("down %1").arg(key, 0, 16);
            if (key == Qt::Key_Z)
                key = 0;
            else if (key == Qt::Key_Q)
                key = Qt::Key_W;
        };
        draw->OnKeyPress = [&](QTextEdit *sender, QChar &ch) {
            QCOMPARE(sender, edit);
            seen << QStringLiteral("press %1").arg(ch.isNull() ? QStringLiteral("0") : QString(ch));
            if (ch == QLatin1Char('x'))
                ch = QLatin1Char('y');
        };
        int released = 0;
        draw->OnKeyUp = [&](QTextEdit *sender, int &key, Qt::KeyboardModifiers) {
            QCOMPARE(sender, edit);
            released += key == Qt::Key_Right;
        };
        setText({"", ""}, 0, 0);

        // Alt alone fires nothing; the stroke's key reaches the owner as 0.
        keys(Qt::Key_Right, 1, Qt::AltModifier);
        QCOMPARE(seen, QStringList({"mode 1", QStringLiteral("down 0")}));
        QCOMPARE(released, 1);
        // The space bar steps the mode and its blank is taken.
        seen.clear();
        keys(Qt::Key_Space);
        QCOMPARE(seen, QStringList({"mode 2", QStringLiteral("down 0"), QStringLiteral("press 0")}));
        QCOMPARE(lineText(0), QStringLiteral("──"));
        // A letter ends the drawing; its character, changed, is typed.
        seen.clear();
        keys(Qt::Key_X);
        QCOMPARE(seen, QStringList({"mode 0", QStringLiteral("down %1").arg(int(Qt::Key_X), 0, 16),
                                    QStringLiteral("press x")}));
        QCOMPARE(lineText(0), QStringLiteral("─y─"));
        // A key the owner clears is not typed; one it replaces is typed instead.
        keys(Qt::Key_Z);
        QCOMPARE(lineText(0), QStringLiteral("─y─"));
        keys(Qt::Key_Q);
        QCOMPARE(lineText(0), QStringLiteral("─yw─"));
        // Ctrl alone outside drawing is an ordinary key.
        seen.clear();
        QTest::keyPress(edit, Qt::Key_Control);
        QTest::keyRelease(edit, Qt::Key_Control);
        QCOMPARE(seen, QStringList({QStringLiteral("down %1").arg(int(Qt::Key_Control), 0, 16)}));
    }
};

QTEST_MAIN(LineDrawTest)
#include "linedraw_qtest.moc"
