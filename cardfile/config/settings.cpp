/*
 * Keeps the settings in three forms: typed fields, an IniFile copy of the file, and a queue of
 * keys set since the last read or save. read() fills the first two and empties the queue. Setters
 * update the typed field, where there is one, and pass through put(), which writes the copy and
 * the queue; the disk is touched only by save(), which replays the queue. [Screen], [File] and
 * [close] have no typed fields, so their getters read the copy on each call. Signals go out after
 * the new state is in place, so a slot that asks back gets the new value.
 */
#include "cardfile/config/settings.h"

#include "cardfile/config/settingsfile.h"
#include "platform/codec.h"

#include <QUrl>

namespace settings {

namespace {

// Section names are made when asked: the codec is not to be used while
// static objects are being built.
QByteArray fontSection() { return name(QStringLiteral("글꼴")); }
QByteArray generalSection() { return name(QStringLiteral("일반")); }
const char *const screenSection = "Screen";

// Key prefixes of the three samples in [글꼴].
const char16_t *const samplePrefix[3] = {u"일반", u"메모", u"List"};

QByteArray sampleKey(int tag, const char16_t *suffix)
{
    // tag runs from 1 to 3 and is not checked here; both callers loop over that range. Tag 2 with
    // 크기 gives the key 메모크기.
    return name(QString::fromUtf16(samplePrefix[tag - 1]) + QString::fromUtf16(suffix));
}

QByteArray generalKey(const char16_t *key)
{
    return name(QString::fromUtf16(key));
}

colours::ColorValue namedColour(const char *text)
{
    // The result of the conversion is not looked at, so v starts at 0 rather than undefined.
    colours::ColorValue v = 0;
    colours::textToValue(text, &v);
    return v;
}

// A value that reads as no colour (a hand-written -5, clNone) takes the
// default, which is then what is shown and what the next save writes.
colours::ColorValue readColour(const IniFile &ini, const QByteArray &key, colours::ColorValue def)
{
    colours::ColorValue v;
    // The order of the tests matters: v has no value until textToValue() has returned true, and
    // only then may isColour() look at it.
    return colours::textToValue(ini.readString(fontSection(), key), &v) && colours::isColour(v) ? v : def;
}

} // namespace

Settings::Settings(QObject *parent) : QObject(parent), m_ini(filePath())
{
    // read() and not load(): nobody can be connected to the signals yet, so there is nothing to
    // compare or tell.
    read();
}

void Settings::load()
{
    const FontSamples oldSamples = m_samples;
    const int oldModem = m_modem;
    const QByteArray oldHomePage = m_homePage;
    // The copy's bytes also cover values without a signal of their own, such as the booleans and
    // [Screen]. Setters have written to this copy already, so dropping an unsaved change counts as
    // a change too.
    const QByteArray before = m_ini.toBytes();
    read();
    // A file read again is a change for those who follow it.
    if (m_samples != oldSamples)
        emit samplesChanged();
    if (m_modem != oldModem)
        emit modemChanged(m_modem);
    if (m_homePage != oldHomePage)
        emit homePageChanged(homePage());
    touched(m_ini.toBytes() != before);
}

void Settings::read()
{
    m_ini.load();
    // The queue belongs to the content just replaced; left in place, the next save() would write
    // the dropped changes after all.
    m_pending.clear();
    const colours::ColorValue windowText = namedColour("clWindowText");
    for (int tag = 1; tag <= 3; ++tag) {
        FontSample &s = m_samples[size_t(tag - 1)];
        // IniFile works on bytes, so the default face is passed as CP949 and decoded together with
        // a stored one.
        s.name = codec::fromCp949(m_ini.readString(fontSection(), sampleKey(tag, u"명"), name(QStringLiteral("굴림체"))));
        s.size = m_ini.readInteger(fontSection(), sampleKey(tag, u"크기"), 9);
        s.color = readColour(m_ini, sampleKey(tag, u"색"), windowText);
        s.style = m_ini.readString(fontSection(), sampleKey(tag, u"타입"));
        s.back = readColour(m_ini, sampleKey(tag, u"바탕"), namedColour(tag == 3 ? "clInfoBk" : "clWindow"));
    }
    m_saveConfirm = m_ini.readBool(generalSection(), generalKey(u"저장확인"), false);
    m_rtfDefault = m_ini.readBool(generalSection(), generalKey(u"RTF기본"), false);
    m_findCloseAsk = m_ini.readBool(generalSection(), generalKey(u"검색창닫기"), true);
    m_backupOnOpen = m_ini.readBool(generalSection(), generalKey(u"백업1"), false);
    m_backupOnClose = m_ini.readBool(generalSection(), generalKey(u"백업2"), true);
    // Only a stored 1 means Last; 0, 2 or a missing key gives First.
    m_startRecord = m_ini.readInteger(generalSection(), generalKey(u"처음끝"), 0) == 1 ? StartRecord::Last
                                                                                   : StartRecord::First;
    m_modem = m_ini.readInteger(generalSection(), generalKey(u"모뎀"), 1);
    m_homePage = m_ini.readString(generalSection(), generalKey(u"홈페이지"));
}

bool Settings::save()
{
    // With nothing queued the disk is not touched, and that counts as success.
    if (m_pending.empty())
        return true;
    // The file is read again and only the keys set here are written over
    // it: what another running copy of the program stored meanwhile stays.
    IniFile current(m_ini.path());
    // Replayed in the order they were set, so the last write of a key wins: 모뎀 set to 1 and then
    // to 3 ends as 3.
    for (const Write &w : m_pending)
        current.writeString(w.section, w.key, w.value);
    // On failure the queue is kept, so a later save() tries the same keys again.
    if (!current.save())
        return false;
    m_pending.clear();
    // The copy just written becomes the one held, so getters that read m_ini agree with the file.
    m_ini = current;
    return true;
}

void Settings::put(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    // Both steps are needed: the getters read m_ini, while save() knows only the queue. A key is
    // queued even when its value is the same as before, so setting an equal value still makes the
    // next save() write.
    m_ini.writeString(section, key, value);
    m_pending.push_back({section, key, value});
}

void Settings::putInteger(const QByteArray &section, const QByteArray &key, int value)
{
    put(section, key, QByteArray::number(value));
}

void Settings::putBool(const QByteArray &section, const QByteArray &key, bool value)
{
    put(section, key, value ? "1" : "0");
}

void Settings::touched(bool valueChanged)
{
    // Callers must work out the flag before they overwrite the field or the copy; afterwards old
    // and new would compare equal and the change would go untold.
    if (valueChanged)
        emit changed();
}

// ---- [글꼴] -----------------------------------------------------------------

const FontSample &Settings::sample(int tag) const
{
    // A tag outside the range takes the nearest sample: 0 gives the first, 7 the third.
    return m_samples[size_t(qBound(1, tag, 3) - 1)];
}

QFont Settings::fontOf(const FontSample &s)
{
    QFont f(s.name);
    // QFont accepts only point sizes above zero. A stored 0 or -12 is shown as 9, but s.size
    // itself stays and is written back as it was.
    f.setPointSize(s.size > 0 ? s.size : 9);
    colours::applyStyleLetters(f, s.style);
    return f;
}

QFont Settings::sampleFont(int tag) const { return fontOf(sample(tag)); }
QColor Settings::sampleColor(int tag) const { return colours::toQColor(sample(tag).color); }
QColor Settings::sampleBack(int tag) const { return colours::toQColor(sample(tag).back); }

void Settings::setSamples(const FontSamples &samples)
{
    const bool different = samples != m_samples;
    m_samples = samples;
    // Every key is written, the style as the letters of the font it gives.
    for (int tag = 1; tag <= 3; ++tag) {
        const FontSample &s = m_samples[size_t(tag - 1)];
        put(fontSection(), sampleKey(tag, u"명"), codec::toCp949(s.name));
        putInteger(fontSection(), sampleKey(tag, u"크기"), s.size);
        put(fontSection(), sampleKey(tag, u"색"), colours::valueToText(s.color));
        put(fontSection(), sampleKey(tag, u"타입"), colours::styleLetters(fontOf(s)));
        put(fontSection(), sampleKey(tag, u"바탕"), colours::valueToText(s.back));
    }
    if (different)
        emit samplesChanged();
    touched(different);
}

// ---- [일반] -----------------------------------------------------------------

void Settings::writeBool(const char16_t *key, bool &field, bool on)
{
    // field refers to the member itself, so it must be compared here, before the next line changes
    // it.
    const bool different = field != on;
    field = on;
    putBool(generalSection(), generalKey(key), on);
    touched(different);
}

void Settings::setSaveConfirm(bool on) { writeBool(u"저장확인", m_saveConfirm, on); }
void Settings::setRtfDefault(bool on) { writeBool(u"RTF기본", m_rtfDefault, on); }
void Settings::setFindCloseAsk(bool on) { writeBool(u"검색창닫기", m_findCloseAsk, on); }
void Settings::setBackupOnOpen(bool on) { writeBool(u"백업1", m_backupOnOpen, on); }
void Settings::setBackupOnClose(bool on) { writeBool(u"백업2", m_backupOnClose, on); }

void Settings::setStartRecord(StartRecord where)
{
    const bool different = m_startRecord != where;
    m_startRecord = where;
    // The enum's numbers are the stored ones: Last is written as 1, which read() looks for.
    // Renumbering would misread existing files.
    putInteger(generalSection(), generalKey(u"처음끝"), int(where));
    touched(different);
}

void Settings::setModem(int value)
{
    const bool different = m_modem != value;
    m_modem = value;
    putInteger(generalSection(), generalKey(u"모뎀"), value);
    if (different)
        emit modemChanged(value);
    touched(different);
}

QString Settings::homePage() const
{
    return codec::fromCp949(m_homePage).trimmed();
}

void Settings::setHomePageBytes(const QByteArray &bytes)
{
    // Bytes are compared, not the trimmed text: one more trailing blank is a change although
    // homePage() returns the same string.
    const bool different = m_homePage != bytes;
    m_homePage = bytes;
    put(generalSection(), generalKey(u"홈페이지"), bytes);
    if (different)
        emit homePageChanged(homePage());
    touched(different);
}

bool Settings::isWebAddress(const QString &address)
{
    // Text without a scheme is refused because the scheme is then empty, and empty text because
    // such a QUrl is not valid.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// ---- [Screen], [File], [close] ----------------------------------------------

bool Settings::windowMaximized() const
{
    return m_ini.readBool(screenSection, "full", false);
}

QRect Settings::windowRect(const QRect &def) const
{
    // Each key falls back on its own. With only top=40 stored and a default of left 10, top 20,
    // 800 by 600, the result is left 10, top 40, 800 by 600.
    const int top = m_ini.readInteger(screenSection, "top", def.top());
    const int left = m_ini.readInteger(screenSection, "left", def.left());
    const int width = m_ini.readInteger(screenSection, "width", def.width());
    const int height = m_ini.readInteger(screenSection, "height", def.height());
    return QRect(left, top, width, height);
}

void Settings::setWindowPlace(bool maximized, const QRect &rect)
{
    // For a maximized window the rectangle is ignored, as it is not stored either. QRect() as
    // default gives width and height 0 for missing keys, so a first real place counts as
    // different.
    const bool different = maximized != windowMaximized() || (!maximized && rect != windowRect(QRect()));
    putBool(screenSection, "full", maximized);
    if (!maximized) {
        putInteger(screenSection, "top", rect.top());
        putInteger(screenSection, "left", rect.left());
        putInteger(screenSection, "width", rect.width());
        putInteger(screenSection, "height", rect.height());
    }
    touched(different);
}

bool Settings::rulerShown() const
{
    return m_ini.readBool(screenSection, "ruler", true);
}

void Settings::setRulerShown(bool on)
{
    // rulerShown() reads the copy that putBool() overwrites, so the comparison has to come first.
    // setLastFile() and setCloseConfirm() keep the same order.
    const bool different = on != rulerShown();
    putBool(screenSection, "ruler", on);
    touched(different);
}

QString Settings::lastFile() const
{
    return m_ini.readText(QStringLiteral("File"), QStringLiteral("lastfile"));
}

void Settings::setLastFile(const QString &stored)
{
    const bool different = stored != lastFile();
    put("File", "lastfile", codec::toCp949(stored));
    touched(different);
}

bool Settings::closeConfirm() const
{
    return m_ini.readBool("close", generalKey(u"확인"), true);
}

void Settings::setCloseConfirm(bool on)
{
    const bool different = on != closeConfirm();
    putBool("close", generalKey(u"확인"), on);
    touched(different);
}

} // namespace settings
