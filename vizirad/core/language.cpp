#include "vizirad/core/language.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>

#include <utility>
#include <vector>

namespace vz {

namespace {

const QString kMessages = QStringLiteral("Messages");
const QString kTranslate = QStringLiteral("Translate");
const QString kLanguages = QStringLiteral("Languages");
const QString kServis = QStringLiteral("Servis");

// Vizirad's own events in the journal.
constexpr int32_t kOwnEventColor = 0xFF6060;

struct LanguageState {
    bool initialised = false;
    int index = 0;
    QString lngFileName;
    QString settingsIniName;
    QSet<QString> reported; // language files already reported this run
};

LanguageState& State()
{
    static LanguageState s;
    return s;
}

QString ProgramLngFileName()
{
    QString program = QStringLiteral("Vizirad");
    if (QCoreApplication::instance()) {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!base.isEmpty())
            program = base;
    }
    return ExeDir() + program + QStringLiteral(".lng");
}

// One journal line per language file and run: the file is read again for
// every form, and one line says enough.
void Report(const QString& fileName, const QString& text)
{
    if (State().reported.contains(fileName))
        return;
    State().reported.insert(fileName);
    Services().AddEvent(Ctx().ViziradName, text, kOwnEventColor, 0, kKeepColor);
}

QString WithFileName(int entry, const QString& fileName)
{
    QString text = Msg(entry);
    if (text.contains(QLatin1String("%s")))
        return text.replace(QLatin1String("%s"), fileName);
    return text + QLatin1Char(' ') + fileName;
}

// Why the file cannot serve as a language file, or "" when it can.
QString Unusable(const IniFile& ini)
{
    if (!ini.ReadError().isEmpty())
        return WithFileName(56, ini.FileName()) + QStringLiteral(": ") + ini.ReadError();
    if (ini.Damaged()) {
        QString text = WithFileName(62, ini.FileName());
        if (!ini.Issues().empty()) {
            const IniIssue& first = ini.Issues().front();
            text += QStringLiteral(" (%1: %2)").arg(first.line).arg(first.text);
        }
        return text;
    }
    return {};
}

// A key the INI file can store and read back as the same key.
bool StorableKey(const QString& key)
{
    for (QChar c : key)
        if (c == u'=' || c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    return !(key.startsWith(u'[') && key.contains(u']'));
}

// Every character has a byte in code page 1251, so the key written to the
// file reads back as the same text.
bool FitsCp1251(const QString& text)
{
    for (QChar c : text)
        if (UnicodeToCp1251(c.unicode()) < 0)
            return false;
    return true;
}

} // namespace

// ---- Language state ----

int InitLanguage(const QString& iniName)
{
    LanguageState& s = State();
    if (s.initialised)
        return 0;
    s.initialised = true;
    s.settingsIniName = iniName.left(40);
    s.lngFileName = ProgramLngFileName();
    const IniFile ini(JoinPath(ExeDir(), s.settingsIniName));
    const int index = ini.ReadInteger(kServis, QStringLiteral("Language"), 0);
    // An unsigned 16-bit number; anything else is no language.
    s.index = index >= 0 && index <= 0xFFFF ? index : 0;
    return s.index;
}

bool LanguageInitialised() { return State().initialised; }
int LanguageIndex() { return State().index; }

QString LngFileName()
{
    return State().initialised ? State().lngFileName : ProgramLngFileName();
}

QString SettingsIniName() { return State().settingsIniName; }

void ResetLanguage() { State() = LanguageState{}; }

// ---- The language file ----

struct LanguageFile::Impl {
    IniFile ini;
    bool usable = false;
    std::vector<std::pair<QString, QString>> missing; // (section, key) to write back

    explicit Impl(const QString& fileName) : ini(fileName) {}
};

LanguageFile::LanguageFile(const QString& fileName) : d(std::make_unique<Impl>(fileName))
{
    const QString why = Unusable(d->ini);
    d->usable = why.isEmpty();
    if (!d->usable)
        Report(fileName, why);
}

LanguageFile::LanguageFile() : LanguageFile(LngFileName()) {}

LanguageFile::~LanguageFile() { Flush(); }

const QString& LanguageFile::FileName() const { return d->ini.FileName(); }

bool LanguageFile::Usable() const { return d->usable; }

std::optional<QString> LanguageFile::Find(const QString& section, const QString& key) const
{
    // Asked by presence, not through a default value: a translation may
    // read like any default.
    if (!d->usable || !d->ini.ValueExists(section, key))
        return std::nullopt;
    return d->ini.ReadString(section, key);
}

void LanguageFile::AddMissing(const QString& section, const QString& key)
{
    if (!d->usable || d->ini.ValueExists(section, key))
        return;
    if (d->ini.WriteString(section, key, QString()))
        d->missing.emplace_back(section, key);
}

bool LanguageFile::Flush()
{
    if (d->missing.empty())
        return true;
    const auto missing = std::exchange(d->missing, {});
    // Read the file again: the translation editor may have saved it since
    // it was opened, and its work must stay.
    IniFile fresh(FileName());
    const QString why = Unusable(fresh);
    if (!why.isEmpty()) {
        Report(FileName(), why);
        return false;
    }
    for (const auto& [section, key] : missing)
        if (!fresh.ValueExists(section, key))
            fresh.WriteString(section, key, QString());
    if (!fresh.Modified() || fresh.Save())
        return true;
    Report(FileName(), WithFileName(64, FileName()) + QStringLiteral(": ") + fresh.ErrorString());
    return false;
}

QString LookupText(LanguageFile& file, const QString& section, const QString& text)
{
    const int language = LanguageIndex();
    if (language == 0 || text.size() < 2 || text.startsWith(u'_'))
        return text;
    // The file keeps keys and values without the blanks at their ends; the
    // native text's own blanks are put back around the translation.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsIniBlank(text[begin]))
        ++begin;
    while (end > begin && IsIniBlank(text[end - 1]))
        --end;
    const QString key = text.sliced(begin, end - begin);
    if (key.isEmpty() || !StorableKey(key) || !FitsCp1251(key) || !file.Usable())
        return text;

    const std::optional<QString> value = file.Find(section, key);
    if (!value) {
        file.AddMissing(section, key);
        return text;
    }
    if (value->isEmpty())
        return text;
    const QString field = PickField(*value, language);
    if (field.isEmpty())
        return field;
    // Blanks the translator wrote inside the value are kept as they are.
    const bool ownLead = IsIniBlank(field.front());
    const bool ownTrail = IsIniBlank(field.back());
    return (ownLead ? QString() : text.first(begin)) + field
           + (ownTrail ? QString() : text.sliced(end));
}

// ---- Translation ----

void TranslateTable(std::span<QString> table)
{
    if (LanguageIndex() == 0)
        return;
    LanguageFile file;
    for (QString& entry : table)
        entry = CutMessage(LookupText(file, kMessages, entry));
}

void TranslateTable()
{
    if (LanguageIndex() == 0)
        return;
    LanguageFile file;
    for (int k = 0; k < kMessageCount; ++k)
        SetMsg(k, LookupText(file, kMessages, Msg(k)));
}

namespace {

// Translates the texts of one form. Each text translated is remembered on
// its object with its native text, so that translating the form again
// looks up the native text, not its translation, and changes nothing.
class FormTranslator {
public:
    FormTranslator(QWidget* form, LanguageFile& file) : form_(form), file_(file) {}

    void Caption()
    {
        Set(form_, "windowTitle", form_->windowTitle(),
            [this](const QString& t) { form_->setWindowTitle(t); });
    }

    void Walk(QObject* parent)
    {
        for (QObject* child : parent->children()) {
            // Another window inside this one is a form of its own.
            auto* w = qobject_cast<QWidget*>(child);
            if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
                continue;
            if (Marked(child))
                Component(child);
            Walk(child);
        }
    }

private:
    static bool Marked(const QObject* o)
    {
        const QVariant tag = o->property("tag");
        bool ok = false;
        const qint64 value = tag.toLongLong(&ok);
        return tag.isValid() && ok && IsTranslatedTag(value);
    }

    // The translation table: what is translated, class by class. The first
    // class that matches decides.
    void Component(QObject* o)
    {
        if (auto* label = qobject_cast<QLabel*>(o)) {
            // Labels, and pictures (their hint).
            Text(label);
            ToolTip(label);
        } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
            // Push, tool, check and radio buttons; a button with an action
            // shows the action's texts, which its action list translates.
            auto* tool = qobject_cast<QToolButton*>(button);
            if (tool && tool->defaultAction())
                return;
            Text(button);
            ToolTip(button);
        } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
            // A labelled edit: its label is the QLabel whose buddy it is.
            for (QLabel* label : form_->findChildren<QLabel*>())
                if (label->buddy() == edit)
                    Text(label);
            ToolTip(edit);
            Set(edit, "text", edit->text(), [edit](const QString& t) { edit->setText(t); });
        } else if (auto* group = qobject_cast<QGroupBox*>(o)) {
            Set(group, "title", group->title(), [group](const QString& t) { group->setTitle(t); });
            // A group of radio buttons is a radio group: its hint and items too.
            const auto items = group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
            if (!items.isEmpty()) {
                ToolTip(group);
                for (QRadioButton* item : items)
                    Text(item);
            }
        } else if (auto* pages = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < pages->count(); ++i)
                Set(pages->widget(i), "tabText", pages->tabText(i),
                    [pages, i](const QString& t) { pages->setTabText(i, t); });
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(o)) {
            ToolTip(spin);
        } else if (qobject_cast<QMenuBar*>(o) || qobject_cast<QMenu*>(o)) {
            // Menu items three levels deep: items, sub-items, theirs.
            MenuItems(static_cast<QWidget*>(o)->actions(), 1);
        } else if (auto* action = qobject_cast<QAction*>(o)) {
            Action(action);
        } else if (!o->isWidgetType()) {
            // An action list (an action group or any holder of actions).
            for (QAction* a : o->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
                Action(a);
        } else if (auto* panel = qobject_cast<QFrame*>(o)) {
            // Panels: the caption they declare, and the hint.
            for (const char* name : {"caption", "text"}) {
                const QMetaProperty p = panel->metaObject()->property(
                    panel->metaObject()->indexOfProperty(name));
                if (p.isValid() && p.isWritable() && p.metaType().id() == QMetaType::QString) {
                    Set(panel, name, p.read(panel).toString(),
                        [panel, p](const QString& t) { p.write(panel, t); });
                    break;
                }
            }
            ToolTip(panel);
        }
    }

    void MenuItems(const QList<QAction*>& items, int level)
    {
        for (QAction* item : items) {
            if (item->isSeparator())
                continue;
            SetActionText(item);
            if (QMenu* sub = item->menu(); sub && level < 3)
                MenuItems(sub->actions(), level + 1);
        }
    }

    // The hint an action shows by itself when none was set: its text
    // without mnemonics and without a trailing "...".
    static QString ImplicitToolTip(const QString& text)
    {
        QString s = text;
        s.remove(QLatin1String("..."));
        for (qsizetype i = 0; i < s.size(); ++i)
            if (s[i] == u'&')
                s.remove(i, 1);
        return s.trimmed();
    }

    void Action(QAction* a)
    {
        const bool ownToolTip = a->toolTip() != ImplicitToolTip(a->text())
                                && a->toolTip() != ImplicitToolTip(a->iconText());
        SetActionText(a);
        if (ownToolTip)
            Set(a, "toolTip", a->toolTip(), [a](const QString& t) { a->setToolTip(t); });
    }

    void SetActionText(QAction* a)
    {
        Set(a, "text", a->text(), [a](const QString& t) { a->setText(t); });
    }

    template <typename W>
    void Text(W* w)
    {
        Set(w, "text", w->text(), [w](const QString& t) { w->setText(t); });
    }

    void ToolTip(QWidget* w)
    {
        Set(w, "toolTip", w->toolTip(), [w](const QString& t) { w->setToolTip(t); });
    }

    template <typename Setter>
    void Set(QObject* holder, const char* what, const QString& current, Setter set)
    {
        const QByteArray memo = QByteArrayLiteral("vzNative:") + what;
        QString native = current;
        const QStringList before = holder->property(memo.constData()).toStringList();
        if (before.size() == 2 && before.at(1) == current)
            native = before.at(0);
        const QString translated = LookupText(file_, kMessages, native);
        holder->setProperty(memo.constData(), QStringList{native, translated});
        if (translated != current)
            set(translated);
    }

    QWidget* form_;
    LanguageFile& file_;
};

} // namespace

bool TranslateForm(QWidget* form, const QString& name)
{
    if (!form || LanguageIndex() == 0 || name.isEmpty())
        return false;
    LanguageFile file;
    FormTranslator translator(form, file);
    translator.Caption();
    translator.Walk(form);
    return true;
}

void FillLanguageMenu(QMenu* menu, const std::function<void(QAction* item)>& onClick)
{
    if (!menu)
        return;
    LanguageFile file;
    if (!file.Usable())
        return;
    QString list;
    if (const auto value = file.Find(kTranslate, kLanguages))
        list = *value;
    else
        file.AddMissing(kTranslate, kLanguages);
    if (list.isEmpty())
        return;

    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    if (QAction* native = menu->actions().value(0)) {
        native->setCheckable(true);
        native->setChecked(LanguageIndex() == 0);
        group->addAction(native);
    }
    for (int n = 1;; ++n) {
        bool found = false;
        const QString name = PickField(list, n, &found);
        if (!found)
            break;
        QAction* item = menu->addAction(name);
        item->setCheckable(true);
        item->setProperty("tag", n);
        item->setChecked(n == LanguageIndex());
        group->addAction(item);
        if (onClick)
            QObject::connect(item, &QAction::triggered, item, [onClick, item] { onClick(item); });
    }
}

bool SelectLanguage(int index)
{
    const LanguageState& s = State();
    if (!s.initialised)
        return false;
    IniFile ini(JoinPath(ExeDir(), s.settingsIniName));
    ini.WriteInteger(kServis, QStringLiteral("Language"), index);
    ini.WriteBool(kServis, QStringLiteral("ReRun"), true);
    ini.WriteString(kServis, QStringLiteral("LanguageFile"), QFileInfo(s.lngFileName).fileName());
    return ini.Save();
}

QLocale LocaleOfLanguage(const QString& name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return QLocale(QLocale::Russian, QLocale::Russia);
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale& l : all) {
        if (QLocale::languageToString(l.language()).compare(wanted, Qt::CaseInsensitive) == 0
            || l.nativeLanguageName().compare(wanted, Qt::CaseInsensitive) == 0)
            return QLocale(l.language()); // the language's main territory
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void ApplyLanguageLocale()
{
    QString name;
    if (const int n = LanguageIndex(); n > 0) {
        LanguageFile file;
        if (file.Usable())
            if (const auto list = file.Find(kTranslate, kLanguages)) {
                bool found = false;
                const QString field = PickField(*list, n, &found);
                name = found && !field.trimmed().isEmpty() ? field : QStringLiteral("English");
            }
        if (name.isEmpty())
            name = QStringLiteral("English");
    }
    QLocale::setDefault(LocaleOfLanguage(name));
}

} // namespace vz
