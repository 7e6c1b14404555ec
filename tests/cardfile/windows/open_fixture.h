#pragma once
// Card files made for the opening and entry tests, straight through the
// engine and the descriptor, as another program would leave them.

#include "modal.h"

#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/codec.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QString>

#include <string>
#include <vector>

inline std::string cpb(const char *utf8)
{
    return codec::toCp949(QString::fromUtf8(utf8)).toStdString();
}

inline std::string fsName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// ADDR in folder: NAME (C 20, "이름"), NOTE (C 60, multi-line, "비고"), MEMO
// and MEMO2 (memo fields, "내용" and the default name), three records.
inline QString makeAddressFile(const QString &folder, const char *comment = "주소록", const QString &base = "ADDR")
{
    const QString dbf = QDir(folder).filePath(base + ".DBF");
    engine::Table::Create(fsName(dbf),
                          {{"NAME", 'C', 20, 0}, {"NOTE", 'C', 60, 0}, {"MEMO", 'M', 10, 0}, {"MEMO2", 'M', 10, 0}});
    engine::Table t;
    t.Open(fsName(dbf));
    const char *names[] = {"홍길동", "김철수", "이영희"};
    for (int i = 0; i < 3; ++i) {
        t.Append();
        t.SetString("NAME", cpb(names[i]));
        t.SetString("NOTE", cpb("첫줄\r\n둘째줄"));
        t.SetBlob("MEMO", cpb("메모 ") + std::to_string(i + 1) + "\r\n" + cpb("둘째 줄"));
        t.Post();
    }
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath(base + ".ODL"));
    if (comment)
        d.setComment(codec::toCp949(QString::fromUtf8(comment)));
    d.setKorname("NAME", codec::toCp949(QStringLiteral("이름")));
    d.setKorname("NOTE", codec::toCp949(QStringLiteral("비고")));
    d.setKorname("MEMO", codec::toCp949(QStringLiteral("내용")));
    d.setMultiLine("NOTE", true);
    d.save();
    return QDir(folder).filePath(base + ".SMT");
}

// The text of the next message box, answered with the button buttonText.
inline void answerNextMessage(QString *text, const QString &buttonText = QStringLiteral("확인"))
{
    onNextModal([text, buttonText](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            *text = box->text();
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        w->close();
    });
}

// Types text into w as key presses that carry the characters (Korean included).
inline void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        const int key = c.unicode() < 0x80 ? QChar(c).toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

inline void fastPasswords()
{
    engine::SetKdfLimits(1, 8192); // the key derivation's least cost
}
