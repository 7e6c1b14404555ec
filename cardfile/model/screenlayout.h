#pragma once
// The input-screen layout and the Korean field names of the open card file,
// as the input-screen designer and the Korean names dialog store them in
// the descriptor. Each store is one save of the whole descriptor (a new file
// renamed into place): a save that fails leaves the file on disk and the
// session as they were.

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

namespace cardfile {

class CardFile;

// Where one text field's control and label stand on the input screen.
struct FieldLayout {
    QByteArray name;        // engine name
    bool multiLine = false; // the height is kept only for a multi-line box
    QRect edit;
    QPoint label;
};

struct ScreenLayout {
    int mheight = 0; // [Screen]: the top panel's height and the input panel's width
    int mwidth = 0;
    QList<FieldLayout> fields;
};

// Writes [Screen] and the layout sections for every field. False with a
// Korean message in *error when the descriptor cannot be written.
bool saveScreenLayout(CardFile &session, const ScreenLayout &layout, QString *error);

// Korean names are checked as at creation: none empty, at most
// kMaxKornameBytes bytes of CP949, none that CP949 cannot hold, and no two
// alike (ignoring the case of a..z), memo fields' names included.
constexpr int kMaxKornameBytes = 20;

struct KornameCheck {
    int row = -1;    // 0-based index of the first refused name, -1 when all are good
    QString message; // the Korean message for it
};
// names: one per text field of the session, in field order.
KornameCheck checkKornames(const CardFile &session, const QList<QString> &names);

// Checks, then writes [Korname] for every text field in one save and gives
// the session's fields their new names. False with *error (and *check when
// a name was refused) when nothing was written.
bool saveKornames(CardFile &session, const QList<QString> &names, QString *error, KornameCheck *check = nullptr);

} // namespace cardfile
