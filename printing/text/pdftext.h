#pragma once
// The text layer of the PDF files the program prints: what a reader copies,
// searches and extracts. Qt names each glyph of an embedded font, in the
// font's ToUnicode map, by the lowest code point the font gives that glyph.
// The Nanum fonts, which draw the program's Korean faces (굴림체, 돋움,
// 바탕 ...), give the control codes their blank glyph too, so every blank
// drawn in them was named U+0001: "서울 용산구" read back as "서울용산구" and
// "이름 : 이순신" as "이름:이순신". The program draws no control codes, so a
// glyph named by one is the blank it drew, and is named U+0020 instead.
// Nothing that is drawn changes.

#include <QByteArray>
#include <QString>

namespace pdftext {

// The PDF bytes with every glyph that the ToUnicode maps name by a control
// code (U+0001 to U+001F) named U+0020. The length and every offset stay.
QByteArray nameBlanks(const QByteArray &pdf);
// The same for a written file, replaced as a whole; true when nothing
// needed changing or the file was replaced.
bool nameBlanksInFile(const QString &path);

} // namespace pdftext
