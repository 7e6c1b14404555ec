#pragma once
// Shared pieces of the create and restructure window tests: a main window
// whose card-file opening is a plain engine open, message boxes answered by
// script, and small file helpers.

#include "cardfile/mainwindow/Umain.h"
#include "mainwindow_fixture.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/restructure.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

inline QByteArray cp(const char *utf8)
{
    return codec::toCp949(QString::fromUtf8(utf8));
}

inline std::string enc(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

// Answers every message box that comes up: questions from the script
// ("예"/"아니오", default "예"; an empty answer presses the box's default
// button), information boxes with their only button.
// Records the texts in order.
class MessageScript : public QObject
{
public:
    QStringList texts;
    QStringList answers;
    QString defaultAnswer = QStringLiteral("예");

    MessageScript()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    bool saw(const QString &fragment) const
    {
        for (const QString &t : texts)
            if (t.contains(fragment))
                return true;
        return false;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        const QList<QAbstractButton *> buttons = box->buttons();
        QAbstractButton *pick = buttons.size() == 1 ? buttons.constFirst() : nullptr;
        if (!pick) {
            const QString want = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
            for (QAbstractButton *b : buttons)
                if (b->text() == want)
                    pick = b;
            if (want.isEmpty()) // an empty answer: the box's default button
                pick = box->defaultButton();
        }
        if (pick)
            pick->click();
        else
            box->reject();
    }
    QTimer m_timer;
};

// A main window over its own session that records which card files the
// session opened and how often the closing questions were asked (they are
// not shown), and that can refuse to open.
class CardWindow : private OwnSession, public Tfmordalin
{
public:
    QStringList opened;
    int beforeCloseCalls = 0;
    bool refuseOpen = false;

    CardWindow() : Tfmordalin(ownSession)
    {
        ownSession.beforeClose = [this] { ++beforeCloseCalls; };
        QObject::connect(&ownSession, &cardfile::CardFile::opened, [this] { opened << ownSession.path(); });
    }
    bool OpenCardFile(const QString &path) override
    {
        if (refuseOpen) {
            opened << path;
            return false;
        }
        return Tfmordalin::OpenCardFile(path);
    }
};
