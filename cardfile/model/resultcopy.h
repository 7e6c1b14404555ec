#pragma once
// Search results into a new card file: the records a search found (given by
// their record numbers in the open card file) are copied into a new card
// file with the same structure: every field, every memo (ending with one 0
// byte, added only when missing), a copy of the descriptor with the new
// description as Comment, and the pointer file. The new card file is not
// opened. An encrypted card file's results are encrypted with its password.
//
// The target is refused when it names the open card file (or the program's
// layout table); files left from an earlier card file of the target's name
// (index, pick lists, descriptor, restructure leftovers, the table or memo
// file under another case, the pointer file that named it) are removed
// before the new one is written. A copy that fails leaves no target behind.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace cardfile {

class CardFile;

enum class ResultCopyError {
    None,
    Missing,    // "파일명과 파일설명을 모두 입력하십시오."
    BadName,    // "파일명은 영문과 공란,밑줄( _ ),마이너스( - )를 사용해주십시오."
    OpenFile,   // the target is the open card file (or another file the program has open)
    Create,     // "복사할 파일 생성 실패\r파일명을 다시 입력해주십시오."
    Copy,       // reading the records or writing the new table failed (detail)
    Descriptor, // the descriptor could not be written (detail: its path)
    Pointer,    // the pointer file could not be written (detail: its path)
};

struct ResultCopyResult {
    ResultCopyError error = ResultCopyError::None;
    QString detail;
    int copied = 0;
    bool ok() const { return error == ResultCopyError::None; }
};

// The Korean message of a failed copy.
QString resultCopyMessage(const ResultCopyResult &r);
// What a search window says when asked to copy while it lists nothing.
QString noResultsToCopyMessage();

// Copies a file in blocks; false when the source is the target, cannot be
// read, or the target cannot be written whole (the target is then removed).
bool copyFileChecked(const QString &from, const QString &to, QString *error = nullptr);

// Copies the records recnos (in that order) of session's open card file into
// the card file whose memo file is targetMemoPath (<FOLDER>/<NAME>.SMT), with
// description (cleaned before use). progress(done, total) now and then. The
// session's table comes back to the record it stood on.
ResultCopyResult copySearchResults(CardFile &session, const QList<quint32> &recnos, const QString &targetMemoPath,
                                   const QByteArray &description,
                                   const std::function<void(int done, int total)> &progress = {});

} // namespace cardfile
