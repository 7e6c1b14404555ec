#include "cardfile/model/engineerror.h"

#include "engine/errors.h"

QString engineErrorText(const engine::Error &e)
{
    QString cause;
    switch (e.code()) {
    case engine::ErrorCode::Io:
        cause = QStringLiteral("파일을 읽거나 쓰는 중에 오류가 생겼습니다.");
        break;
    case engine::ErrorCode::NotFound:
        cause = QStringLiteral("파일이 없습니다.");
        break;
    case engine::ErrorCode::BadFormat:
        cause = QStringLiteral("파일의 구조가 올바르지 않습니다.");
        break;
    case engine::ErrorCode::Locked:
        cause = QStringLiteral("다른 곳에서 이 파일을 사용하고 있습니다.");
        break;
    case engine::ErrorCode::Busy:
        cause = QStringLiteral("다른 프로그램에서 이 카드화일을 수정하고 있습니다.");
        break;
    case engine::ErrorCode::ReadOnly:
        cause = QStringLiteral("쓰기가 허용되지 않은 파일이나 폴더입니다.");
        break;
    case engine::ErrorCode::TooLarge:
        cause = QStringLiteral("파일이나 데이타가 너무 큽니다.");
        break;
    case engine::ErrorCode::State:
        cause = QStringLiteral("지금은 파일에 쓸 수 없습니다.");
        break;
    case engine::ErrorCode::Password:
        cause = QStringLiteral("암호가 없거나 틀립니다.");
        break;
    case engine::ErrorCode::Crypto:
        cause = QStringLiteral("암호화된 데이타가 손상되었습니다.");
        break;
    case engine::ErrorCode::Damaged:
        cause = QStringLiteral("파일이 손상되어 일부 레코드를 읽을 수 없습니다.");
        break;
    case engine::ErrorCode::Index:
        cause = QStringLiteral("색인 파일을 만들거나 읽을 수 없습니다.");
        break;
    case engine::ErrorCode::NotOpen:
    case engine::ErrorCode::NoField:
    case engine::ErrorCode::BadArgument:
        cause = QStringLiteral("파일을 다루는 중에 오류가 생겼습니다.");
        break;
    }
    return cause + QStringLiteral("\r(") + QString::fromLocal8Bit(e.what()) + QLatin1Char(')');
}
