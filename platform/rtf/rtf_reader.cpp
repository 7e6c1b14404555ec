// Reading RTF: the plain text of a stream, and a stream into a document.
#include "platform/rtf/rtf.h"
#include "platform/pages.h"
#include "platform/rtf/rtf_parser.h"
#include "platform/rtf/rtf_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace rtf {

using namespace detail;

bool isRtf(const QByteArray &bytes)
{
    return bytes.startsWith("{\\rtf");
}

namespace {

// Gathers the plain text of a walk. A paragraph end is only noted in pending, and its line end is
// written when more content follows, so two paragraphs "a" and "b", both closed, give a, one line
// end and b, with nothing after the last.
struct PlainSink {
    static constexpr bool wantPictures = false;
    std::string out;
    bool pending = false;

    void text(const char16_t *s, size_t n, const State &)
    {
        if (pending) {
            out.append("\r\n", 2);
            pending = false;
        }
        cp::appendPlain(out, s, n);
    }
    void par(const State &)
    {
        // A line end still owed here means the paragraph now closing is empty. Writing it keeps
        // two paragraph ends in a row from merging into one.
        if (pending)
            out.append("\r\n", 2);
        pending = true;
    }
    void embedded()
    {
        if (pending) {
            out.append("\r\n", 2);
            pending = false;
        }
    }
    void picture(Picture &, const State &, bool) {}
    void object(const ObjectInfo &, const State &) {}
    void end(const State &) {}
};

struct CharStateHash {
    size_t operator()(const CharState &k) const
    {
        // Reads the state as 32-bit words, so its size must stay a multiple of four. A new field
        // that leaves a gap would let equal states hash differently, and the cache would miss
        // them.
        const auto *w = reinterpret_cast<const uint32_t *>(&k);
        size_t h = 0;
        for (size_t i = 0; i < sizeof k / 4; ++i) // no padding: all bytes are fields
            h = h * 1000003u ^ w[i];
        return h;
    }
};

// Shared by all documents and atomic, so that no two pictures of one process get the same name.
// The counter is raised before use, which makes the first name rtfpict:1.
std::atomic<quint64> pictureCounter{0};

// Builds the document from what the walker reports. Text gathers in run while its character state
// stays equal, so whatever else is inserted at the cursor must flush run first to keep the order.
// A paragraph end formats the current block and sets pending; the next block is made only when
// something follows, so a closing paragraph end leaves no empty paragraph behind.
struct DocSink {
    static constexpr bool wantPictures = true;

    QTextDocument *doc;
    QTextCursor cur;
    // Set by Reader::Impl after both are built, as sink and walker refer to each other. It must be
    // set before the first text, because formatFor looks up fonts and colours through it.
    const Walker<DocSink> *walker = nullptr;

    QString run;
    CharState runKey;
    bool pending = false;
    bool hasObjects = false;
    std::unordered_map<CharState, QTextCharFormat, CharStateHash> cache;
    QTextList *list = nullptr;
    ListKind listKind = ListKind::None;

    // Pictures the stream was just written with (or null).
    const std::vector<WrittenPicture> *written = nullptr;

    DocSink(QTextDocument *d) : doc(d), cur(d) {}

    // Each distinct state becomes a Qt format once, with the fonts and colours known at that
    // moment; later calls find it in the cache. The reference returned stays good as the cache
    // grows, since an unordered_map does not move its elements.
    const QTextCharFormat &formatFor(const CharState &k)
    {
        auto it = cache.find(k);
        if (it != cache.end())
            return it->second;
        QTextCharFormat f;
        const int fontNum = k.font >= 0 ? k.font : walker->defaultFont();
        const auto &fonts = walker->fonts();
        auto fi = fonts.find(fontNum);
        if (fi != fonts.end() && !fi->second.name.isEmpty())
            f.setFontFamilies(QStringList{fi->second.name});
        // The size counts half points: 24 gives 12 points.
        f.setFontPointSize(k.size / 2.0);
        if (k.bold)
            f.setFontWeight(QFont::Bold);
        if (k.italic)
            f.setFontItalic(true);
        if (k.underline)
            f.setFontUnderline(true);
        if (k.strike)
            f.setFontStrikeOut(true);
        const auto &colors = walker->colors();
        // Index 0, an index past the end of the table and an invalid entry all leave the colour
        // unset. The bound check matters because the index and the table come separately from the
        // stream.
        if (k.fg > 0 && size_t(k.fg) < colors.size() && colors[k.fg].isValid())
            f.setForeground(colors[k.fg]);
        if (k.bg > 0 && size_t(k.bg) < colors.size() && colors[k.bg].isValid())
            f.setBackground(colors[k.bg]);
        if (k.valign > 0)
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (k.valign < 0)
            f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        return cache.emplace(k, f).first->second;
    }

    void flushRun()
    {
        if (!run.isEmpty()) {
            cur.insertText(run, formatFor(runKey));
            run.clear();
        }
    }

    // Makes the block owed since the last paragraph end. It is given an empty block format so that
    // it does not inherit the alignment, margins or list of the block before; its own format comes
    // when it is closed.
    void materialize(const State &st)
    {
        if (pending) {
            flushRun();
            cur.insertBlock(QTextBlockFormat(), formatFor(st.ch.effective()));
            pending = false;
        }
    }

    void text(const char16_t *s, size_t n, const State &st)
    {
        materialize(st);
        const CharState key = st.ch.effective();
        // Only a change of state ends the run, so text that arrives in several pieces with one
        // state goes into the document in one insertion.
        if (!run.isEmpty() && !(runKey == key))
            flushRun();
        runKey = key;
        run.append(reinterpret_cast<const QChar *>(s), qsizetype(n));
    }

    // Replaces the whole format of the current block. Lengths are twips, 15 to a pixel at 96 to
    // the inch, so a left indent of 720 becomes a margin of 48 pixels.
    void applyBlockFormat(const ParState &p)
    {
        QTextBlockFormat b;
        switch (p.align) {
        case 1: b.setAlignment(Qt::AlignHCenter); break;
        case 2: b.setAlignment(Qt::AlignRight); break;
        case 3: b.setAlignment(Qt::AlignJustify); break;
        default: b.setAlignment(Qt::AlignLeft); break;
        }
        const bool listed = p.list != ListKind::None;
        if (p.li)
            b.setLeftMargin(p.li / 15.0);
        if (p.ri)
            b.setRightMargin(p.ri / 15.0);
        if (listed) {
            // The bullet hangs left of the text: Qt draws it in front of
            // the first line, so the hanging indent itself is kept aside.
            if (p.fi > 0)
                b.setTextIndent(p.fi / 15.0);
            // Stored in twips with its sign, zero included. A negative value is the hanging
            // indent, which is not passed to Qt as a text indent.
            b.setProperty(BulletIndentProperty, p.fi);
        } else if (p.fi) {
            b.setTextIndent(p.fi / 15.0);
        }
        if (p.sb)
            b.setTopMargin(p.sb / 15.0);
        if (p.sa)
            b.setBottomMargin(p.sa / 15.0);
        if (p.tabCount) {
            QList<QTextOption::Tab> tabs;
            for (int i = 0; i < p.tabCount; ++i) {
                QTextOption::TabType t = QTextOption::LeftTab;
                QChar delim;
                switch (p.tabs[i].kind) {
                case 1: t = QTextOption::CenterTab; break;
                case 2: t = QTextOption::RightTab; break;
                case 3: t = QTextOption::DelimiterTab; delim = QLatin1Char('.'); break;
                default: break;
                }
                tabs.append(QTextOption::Tab(p.tabs[i].pos / 15.0, t, delim));
            }
            b.setTabPositions(tabs);
        }
        // This has to come before the block joins a list. List membership is part of the block
        // format, so setting the format afterwards would take the block out again.
        cur.setBlockFormat(b);
        // A paragraph outside any list ends the current one, so the next item starts a new list
        // and its numbering begins afresh. A change of list kind also starts a new list, further
        // down.
        if (!listed) {
            list = nullptr;
            return;
        }
        if (list && listKind == p.list) {
            list->add(cur.block());
            return;
        }
        QTextListFormat lf;
        switch (p.list) {
        case ListKind::Decimal: lf.setStyle(QTextListFormat::ListDecimal); break;
        case ListKind::LowerAlpha: lf.setStyle(QTextListFormat::ListLowerAlpha); break;
        case ListKind::UpperAlpha: lf.setStyle(QTextListFormat::ListUpperAlpha); break;
        case ListKind::LowerRoman: lf.setStyle(QTextListFormat::ListLowerRoman); break;
        case ListKind::UpperRoman: lf.setStyle(QTextListFormat::ListUpperRoman); break;
        default: lf.setStyle(QTextListFormat::ListDisc); break;
        }
        // With no left indent of its own the bullet needs the list's.
        lf.setIndent(p.li > 0 ? 0 : 1);
        list = cur.createList(lf);
        listKind = p.list;
    }

    // The owed block must be made first, or two paragraph ends in a row would format the same
    // block and lose the empty paragraph between them. The block takes the paragraph state in
    // force at its end, not the one at its start.
    void par(const State &st)
    {
        materialize(st);
        flushRun();
        applyBlockFormat(st.par);
        pending = true;
    }

    void embedded()
    {
        // Materialized with the state of the moment; nothing else depends
        // on it.
        if (pending) {
            flushRun();
            cur.insertBlock();
            pending = false;
        }
    }

    // Picture bytes to an image resource; the name, or empty when the
    // picture cannot be shown.
    QString addPicture(const Picture &pic, QSizeF *shown)
    {
        // *shown is written only when a name is returned. After an empty name the caller has to
        // leave it alone or, as object() does, work out a size itself.
        const QByteArray bytes = picture::fileBytes(pic);
        if (bytes.isEmpty())
            return {};
        const QSize natural = picture::naturalSize(pic, bytes);
        if (!natural.isValid())
            return {};
        *shown = picture::shownSize(pic, natural);
        const QString name = QStringLiteral("rtfpict:%1").arg(++pictureCounter);
        const QUrl url(name);
        doc->addResource(QTextDocument::ImageResource, url, bytes);
        // prepareWritingLater looks the bytes up under this resource type, so they must be stored
        // before it is called below.
        doc->addResource(PictureDataResource, url, bytes);
        registerPictureHandler(doc);
        // A picture just written keeps its stream text and its decoded
        // picture: nothing about it is made again.
        const WrittenPicture *known = nullptr;
        // Compared by address and length, not by content: a match means the very same shared
        // buffer, and the check costs the same for a picture of any size. Equal bytes in another
        // buffer count as unknown.
        if (written)
            for (const WrittenPicture &w : *written)
                if (w.bytes.constData() == bytes.constData() && w.bytes.size() == bytes.size())
                    known = &w;
        if (known) {
            doc->addResource(QTextDocument::ImageResource, writtenPictureUrl(name), QVariantList{bytes, known->text});
            if (!known->decoded.isNull())
                doc->addResource(QTextDocument::ImageResource, decodedPictureUrl(name), known->decoded);
        } else {
            prepareWritingLater(doc, name);
        }
        return name;
    }

    void picture(Picture &pic, const State &, bool)
    {
        QSizeF shown;
        const QString name = addPicture(pic, &shown);
        if (name.isEmpty())
            return;
        // Flushed only once the picture is known to be usable, so a picture that cannot be shown
        // leaves the run unbroken. The text gathered so far then stands before the image.
        flushRun();
        QTextImageFormat f;
        f.setName(name);
        f.setWidth(shown.width());
        f.setHeight(shown.height());
        if (pic.blip == Blip::Emf || pic.blip == Blip::Wmf)
            f.setProperty(MetafileProperty, pic.blip == Blip::Emf ? QStringLiteral("emf") : QStringLiteral("wmf"));
        cur.insertImage(f);
    }

    void object(const ObjectInfo &obj, const State &)
    {
        QSizeF shown;
        QString name;
        if (obj.hasPicture)
            name = addPicture(obj.picture, &shown);
        // Without a picture the object still gets a box, sized from its own width and height in
        // twips: 3000 at scale 50 gives 100 pixels. A side that is not given counts as 64 pixels,
        // and both are held between 4 and 4000.
        if (name.isEmpty()) {
            const double sx = obj.scalex > 0 ? obj.scalex / 100.0 : 1.0;
            const double sy = obj.scaley > 0 ? obj.scaley / 100.0 : 1.0;
            shown = QSizeF(obj.objw > 0 ? obj.objw * sx / 15.0 : 64.0, obj.objh > 0 ? obj.objh * sy / 15.0 : 64.0);
            shown = QSizeF(std::clamp(shown.width(), 4.0, 4000.0), std::clamp(shown.height(), 4.0, 4000.0));
        }
        flushRun();
        QTextCharFormat f;
        // One replacement character stands for the object, and what is known of it travels as
        // properties of that character's format. The picture name is empty when there is only the
        // box.
        f.setObjectType(ObjectTextFormat);
        f.setProperty(ObjectRtf, obj.raw);
        f.setProperty(ObjectPictureName, name);
        f.setProperty(ObjectWidth, shown.width());
        f.setProperty(ObjectHeight, shown.height());
        f.setProperty(ObjectClass, obj.objClass.trimmed());
        cur.insertText(QString(QChar::ObjectReplacementCharacter), f);
        hasObjects = true;
    }

    void end(const State &st)
    {
        // With pending set, the last paragraph is already formatted and its text inserted.
        // Otherwise the stream ended inside a paragraph, which is closed here as par() would close
        // it, but with no further block owed.
        if (!pending) {
            flushRun();
            applyBlockFormat(st.par);
        }
    }
};

} // namespace

QByteArray plainText(const QByteArray &rtf)
{
    if (!isRtf(rtf))
        return rtf; // a plain-text memo is its own text
    PlainSink sink;
    // A third of the stream is only a first guess at the length of the text; the string grows when
    // it needs more.
    sink.out.reserve(size_t(rtf.size() / 3));
    Walker<PlainSink> w(rtf, sink);
    w.run();
    return QByteArray::fromStdString(sink.out);
}

// Holds what must last from one part to the next. Members are built in the order they are
// declared, so bytes and sink have to stay ahead of the walker that is built on them. Sink and
// walker keep pointers into this object, so it must not be moved or copied.
struct Reader::Impl {
    QByteArray bytes; // the walker reads these in place
    QTextDocument *doc;
    bool undo;
    std::vector<WrittenPicture> written;
    std::vector<Walker<DocSink>::KnownText> writtenTexts;
    DocSink sink;
    Walker<DocSink> walker;
    bool done = false;
    bool objectsDrawn = false;

    Impl(const QByteArray &rtf, QTextDocument *d, std::vector<WrittenPicture> w)
        : bytes(rtf), doc(d), undo(d->isUndoRedoEnabled()), written(std::move(w)), sink(d), walker(bytes, sink)
    {
        sink.walker = &walker;
        // The walker and the sink get the addresses of these vectors, not copies, so the vectors
        // must not be replaced while reading goes on. A picture written to another stream gets -1
        // instead of an offset.
        if (!written.empty()) {
            // Where the stream is the one written, its pictures' texts
            // are known to stand where they were put.
            for (const WrittenPicture &p : written)
                writtenTexts.push_back({p.text, p.bytes,
                                        p.stream.constData() == rtf.constData() && p.stream.size() == rtf.size() ? int64_t(p.at) : -1});
            walker.knowPictureTexts(&writtenTexts);
            sink.written = &written;
        }
    }
};

Reader::Reader(const QByteArray &rtf, QTextDocument *doc, std::vector<WrittenPicture> written)
    : d(std::make_unique<Impl>(rtf, doc, std::move(written)))
{
    // Undo goes off before the clearing, so that neither it nor the loading is recorded. Impl has
    // already saved the earlier setting, which comes back with the last part or in the destructor.
    doc->setUndoRedoEnabled(false);
    doc->clear();
}

Reader::~Reader()
{
    // A reader given up midway leaves the parts already read in the document and only restores the
    // undo setting. Until reading is done, the document must therefore outlive the reader.
    if (!d->done)
        d->doc->setUndoRedoEnabled(d->undo);
}

bool Reader::readSome(qsizetype bytes)
{
    if (d->done)
        return true;
    // One edit block around the part makes the document lay itself out once for all its
    // insertions. A request of zero or less is raised to one byte.
    d->sink.cur.beginEditBlock();
    const bool last = d->walker.readSome(size_t(std::max<qsizetype>(bytes, 1)));
    if (last)
        d->walker.finish();
    else
        d->sink.flushRun(); // the part's text is shown now, not with the next part
    d->sink.cur.endEditBlock();
    // Objects are drawn from the part that brings the first one.
    if (d->sink.hasObjects && !d->objectsDrawn) {
        registerObjectHandler(d->doc);
        d->objectsDrawn = true;
    }
    if (last) {
        d->done = true;
        d->doc->setUndoRedoEnabled(d->undo);
        d->bytes = QByteArray(); // the walker is done with them
        d->written.clear();
        d->writtenTexts.clear();
        return true;
    }
    // The bytes read are let go a megabyte at a time, so that a long stream
    // is not held whole beside its document. Nothing is copied for it (a
    // copy of the rest of a 50 MB stream held the window up for tens of
    // milliseconds): the array starts further on, and the pages it no
    // longer reaches go back to the system.
    const qsizetype read = d->bytes.size() - qsizetype(d->walker.total() - d->walker.consumed());
    // The count is what the array still holds minus what is unread: with 10 MB in total, 5 MB
    // consumed and 7 MB still held, 2 MB can go. dropFront changes the array, so it is tried last,
    // and the walker must be pointed at the new start before it reads again.
    if (read > 1024 * 1024 && d->walker.canDropConsumed() && pages::dropFront(d->bytes, read))
        d->walker.continueIn(d->bytes);
    return false;
}

bool Reader::done() const
{
    return d->done;
}

qsizetype Reader::consumed() const
{
    return d->done ? d->walker.total() : qsizetype(d->walker.consumed());
}

qsizetype Reader::size() const
{
    return qsizetype(d->walker.total());
}

bool readRtf(const QByteArray &rtf, QTextDocument *doc, QString *error)
{
    if (!doc)
        return false;
    if (!isRtf(rtf)) {
        // The document is emptied even when the input is refused. With undo off meanwhile, the old
        // content cannot be brought back by an undo step; the caller's setting is then restored.
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        doc->clear();
        doc->setUndoRedoEnabled(undo);
        if (error)
            *error = QStringLiteral("RTF 형식이 아닙니다.");
        return false;
    }
    // The whole stream as one part: one edit, one layout.
    Reader reader(rtf, doc);
    reader.readSome(rtf.size());
    if (error)
        error->clear();
    return true;
}

// ---- positions against plain-text bytes ---------------------------------

TextMap::TextMap(const QTextDocument *doc) : m_doc(doc)
{
    // Records for each block its position in the document and the byte at which its text starts,
    // counting two bytes for the line end between blocks. With one byte a letter, blocks "ab" and
    // "c" start at positions 0 and 3 and at bytes 0 and 4. The tables are not updated, so an edit
    // of the document calls for a new map.
    const uint16_t *enc = cp::encodeTable949();
    qsizetype bytes = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!m_blockPos.empty())
            bytes += 2;
        m_blockPos.push_back(b.position());
        m_blockByte.push_back(bytes);
        const QString t = b.text();
        const char16_t *s = reinterpret_cast<const char16_t *>(t.utf16());
        for (qsizetype i = 0; i < t.size(); ++i)
            bytes += cp::plainBytes(enc, s[i]);
    }
}

qsizetype TextMap::byteOffset(int pos) const
{
    if (m_blockPos.empty() || pos <= 0)
        return 0;
    // The last block that starts at or before pos is the one that holds it. The first block starts
    // at 0 and pos is above 0 here, so there is always one to step back to.
    auto it = std::upper_bound(m_blockPos.begin(), m_blockPos.end(), pos);
    const size_t bi = size_t(it - m_blockPos.begin()) - 1;
    const QTextBlock b = m_doc->findBlockByNumber(int(bi));
    const QString t = b.text();
    // A position past the end of the text is held to the end of the block, so the loop stays
    // within the string.
    const qsizetype n = std::min<qsizetype>(pos - m_blockPos[bi], t.size());
    const uint16_t *enc = cp::encodeTable949();
    const char16_t *s = reinterpret_cast<const char16_t *>(t.utf16());
    qsizetype bytes = m_blockByte[bi];
    for (qsizetype i = 0; i < n; ++i)
        bytes += cp::plainBytes(enc, s[i]);
    return bytes;
}

int TextMap::position(qsizetype off) const
{
    if (m_blockByte.empty() || off <= 0)
        return 0;
    // Block starts rise by at least two bytes each, even for empty paragraphs, so one block is
    // found without doubt. An offset between the two bytes of a line end belongs to the block
    // before it and gives the end of that block.
    auto it = std::upper_bound(m_blockByte.begin(), m_blockByte.end(), off);
    const size_t bi = size_t(it - m_blockByte.begin()) - 1;
    const QTextBlock b = m_doc->findBlockByNumber(int(bi));
    const QString t = b.text();
    const uint16_t *enc = cp::encodeTable949();
    const char16_t *s = reinterpret_cast<const char16_t *>(t.utf16());
    qsizetype bytes = m_blockByte[bi];
    qsizetype i = 0;
    for (; i < t.size(); ++i) {
        const int w = cp::plainBytes(enc, s[i]);
        // An offset inside a character of two bytes gives the position before that character,
        // never one past it.
        if (bytes + w > off)
            break;
        bytes += w;
    }
    // Skip what gives no bytes (the low half of a pair, pictures) only
    // when the offset lies past them.
    return m_blockPos[bi] + int(i);
}

QByteArray TextMap::text() const
{
    // Joins the blocks with the same two-byte line end that the constructor counts. The two must
    // stay alike, or byte offsets from this map would no longer fit this text.
    std::string out;
    bool first = true;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        if (!first)
            out.append("\r\n", 2);
        first = false;
        const QString t = b.text();
        cp::appendPlain(out, reinterpret_cast<const char16_t *>(t.utf16()), size_t(t.size()));
    }
    return QByteArray::fromStdString(out);
}

} // namespace rtf
