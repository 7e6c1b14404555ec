#pragma once
// Creating a card file: the table with its memo file, the descriptor and the
// pointer file, from a field list; and reading the structure of another card
// file for the new-file wizard. The window asks the questions and shows the
// messages; these only do the work and say what failed.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace cardfile {

struct NewField {
    QByteArray name;    // engine name
    QByteArray korname; // Korean name for the descriptor
    char type = 'C';    // 'C' or 'M'
    int width = 0;
    bool multiLine = false;
};

enum class CreateStep { Prepared, TableWritten, DescriptorWritten };

enum class CreateError {
    None,
    Table,      // "데이타 파일 생성 실패" (what happened in detail)
    Descriptor, // the descriptor could not be written (path in detail)
    Pointer,    // the pointer file could not be written (path in detail)
};

struct CreateResult {
    CreateError error = CreateError::None;
    QString detail;
    bool ok() const { return error == CreateError::None; }
};

// Creates <folder>/<base>.DBF (and .SMT when memo fields exist), the
// descriptor <base>.ODL and the pointer file named after description, over
// any earlier card file of that name (its index, pick lists, descriptor,
// restructure mark and the pointer file that named it are removed; the
// window asks before it calls this over an existing card file). step is
// told as each stage is done.
CreateResult createCardFile(const QString &folder, const QString &base, const QList<NewField> &fields,
                            const QByteArray &description,
                            const std::function<void(CreateStep)> &step = {});

// The fields of the card file whose memo file is memoPath: through the
// session when it is the open card file (it may be open for this program
// alone), else read from its table. False when it cannot be read.
bool readStructure(const QString &memoPath, const CardFile *open, QList<TableField> *fields);

} // namespace cardfile
