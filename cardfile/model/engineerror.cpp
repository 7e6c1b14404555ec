/*
 * Sorts engine errors, errno values and standard exceptions into one Failure kind, then turns that
 * kind into Korean text. failureOf and failureOfSystemError only choose the kind; failureText
 * alone joins its sentence with the library's words. exceptionText takes an exception of unknown
 * type, finds its class at run time and passes it down the same path. No state is kept between
 * calls.
 */
#include "cardfile/model/engineerror.h"

#include "engine/errors.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <cstring>

QString failureSentence(Failure kind)
{
    switch (kind) {
    case Failure::ReadWrite: return QStringLiteral("파일을 읽거나 쓰는 중에 오류가 생겼습니다.");
    case Failure::DiskFull: return QStringLiteral("디스크에 남은 공간이 없어 파일에 쓸 수 없습니다.");
    case Failure::Denied: return QStringLiteral("쓰기가 허용되지 않은 파일이나 폴더입니다.");
    case Failure::Missing: return QStringLiteral("파일이 없습니다.");
    case Failure::BadFormat: return QStringLiteral("파일의 구조가 올바르지 않습니다.");
    case Failure::InUse: return QStringLiteral("다른 곳에서 이 파일을 사용하고 있습니다.");
    case Failure::Busy: return QStringLiteral("다른 프로그램에서 이 카드화일을 수정하고 있습니다.");
    case Failure::TooLarge: return QStringLiteral("파일이나 데이타가 너무 큽니다.");
    case Failure::State: return QStringLiteral("지금은 파일에 쓸 수 없습니다.");
    case Failure::Password: return QStringLiteral("암호가 없거나 틀립니다.");
    case Failure::Crypto: return QStringLiteral("암호화된 데이타가 손상되었습니다.");
    case Failure::Damaged: return QStringLiteral("파일이 손상되어 일부 레코드를 읽을 수 없습니다.");
    case Failure::Index: return QStringLiteral("색인 파일을 만들거나 읽을 수 없습니다.");
    case Failure::Internal: return QStringLiteral("파일을 다루는 중에 오류가 생겼습니다.");
    case Failure::DamagedArchive: return QStringLiteral("백업 파일이 손상되어 내용을 읽을 수 없습니다.");
    case Failure::NotArchive: return QStringLiteral("백업(zip) 파일이 아닙니다.");
    }
    // Each Failure has its case above, so only a value outside the enum gets here. Leaving out a
    // default lets the compiler warn when a new kind has no sentence.
    return QString();
}

QString failureText(Failure kind, const QString &libraryWords)
{
    // Words made only of whitespace count as none, so a message never ends in empty brackets.
    const QString words = libraryWords.trimmed();
    if (words.isEmpty())
        return failureSentence(kind);
    return failureSentence(kind) + QStringLiteral("\r(") + words + QLatin1Char(')');
}

Failure failureOfSystemError(int err)
{
    switch (err) {
    // A file that may grow no further (EFBIG) stops a write as a full disk does.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Failure::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return Failure::Denied;
    case ENOENT:
    case ENOTDIR: return Failure::Missing;
    case EBUSY:
    case ETXTBSY: return Failure::InUse;
    default: return Failure::ReadWrite;
    }
}

QString systemErrorText(int err)
{
    // strerror gives bytes in the locale's encoding, in storage a later call may overwrite;
    // fromLocal8Bit decodes and copies them at once.
    return failureText(failureOfSystemError(err), QString::fromLocal8Bit(std::strerror(err)));
}

QString cardFileInUseText()
{
    return QStringLiteral("다른 프로그램에서 이 카드화일을 열어 놓고 있습니다.");
}

Failure failureOf(const engine::Error &e)
{
    switch (e.code()) {
    // An Io error carrying ENOSPC becomes DiskFull; one whose number is 0 stays a plain ReadWrite.
    case engine::ErrorCode::Io: return e.sysError() ? failureOfSystemError(e.sysError()) : Failure::ReadWrite;
    case engine::ErrorCode::NotFound: return Failure::Missing;
    case engine::ErrorCode::BadFormat: return Failure::BadFormat;
    case engine::ErrorCode::Locked: return Failure::InUse;
    case engine::ErrorCode::Busy: return Failure::Busy;
    case engine::ErrorCode::ReadOnly: return Failure::Denied;
    case engine::ErrorCode::TooLarge: return Failure::TooLarge;
    case engine::ErrorCode::State: return Failure::State;
    case engine::ErrorCode::Password: return Failure::Password;
    case engine::ErrorCode::Crypto: return Failure::Crypto;
    case engine::ErrorCode::Damaged: return Failure::Damaged;
    case engine::ErrorCode::Index: return Failure::Index;
    case engine::ErrorCode::NotOpen:
    case engine::ErrorCode::NoField:
    case engine::ErrorCode::BadArgument: return Failure::Internal;
    }
    return Failure::Internal;
}

QString engineErrorText(const engine::Error &e)
{
    return failureText(failureOf(e), QString::fromLocal8Bit(e.what()));
}

QString exceptionText(const std::exception &e)
{
    // Tested first because only the engine's own code can tell kinds such as Password or Busy
    // apart.
    if (const auto *engineError = dynamic_cast<const engine::Error *>(&e))
        return engineErrorText(*engineError);
    const QString words = QString::fromLocal8Bit(e.what());
    if (const auto *systemError = dynamic_cast<const std::system_error *>(&e)) {
        // Only in these two categories is the value read as an errno. In another, such as
        // iostream's, the value 1 would pass for EPERM and be reported as Denied; those errors
        // fall through to Internal.
        if (systemError->code().category() == std::generic_category() || systemError->code().category() == std::system_category())
            return failureText(failureOfSystemError(systemError->code().value()), words);
    }
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return failureText(Failure::TooLarge, words);
    return failureText(Failure::Internal, words);
}
