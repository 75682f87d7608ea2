/*
 * Turns a controller identity, or a file that holds one, into a ready view. OpenControllerFile
 * works out from the extension and contents which identity, name and mode apply, and both it and
 * LoadDescription end in CreateView, which maps the identity to a class, takes the registered
 * maker or the generic view, and runs Setup. Two pieces of process-wide state feed this, the table
 * of makers and the rule block maker, so families have to register before a view of theirs is
 * created. For a view made from a description, the services are swapped and the description is
 * kept only while the blocks are created.
 */
#include "vizirad/core/factory.h"

#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/generic_view.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/xml_description.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace vz {

namespace {

std::map<ViewClass, ViewMaker>& Makers()
{
    // Built on the first call, so a registration made during another file's static initialisation
    // already finds a live map.
    static std::map<ViewClass, ViewMaker> makers;
    return makers;
}

// The services of the program, with the block loader of the XML
// description in front: while a view made from a description creates its
// blocks, each reads its entry of the kept description. Everything else
// goes to the services installed before.
class DescriptionServices : public CoreServices {
public:
    // Only a reference is kept: the inner services must outlive this object and must not be this
    // object, or the calls below would recurse without end.
    explicit DescriptionServices(CoreServices& inner) : inner_(inner) {}

    void LoadXmlDefinition(TBlock& block) override
    {
        // The inner loader runs first, so what the kept description says about the block is
        // applied last, on top of its result.
        inner_.LoadXmlDefinition(block);
        LoadBlockDescription(block, block.Index);
    }

    // The remaining virtuals are forwarded one by one. A virtual added to CoreServices needs its
    // forward here too; otherwise the base class's silent default would answer while a described
    // view is being set up, and the call would never reach the installed services.
    void AddEvent(const QString& c, const QString& t, int32_t color, int32_t r, int32_t bg) override
    {
        inner_.AddEvent(c, t, color, r, bg);
    }
    void PlayVoice(const QString& name) override { inner_.PlayVoice(name); }
    bool Request(TBlock& b, uint8_t cmd, int32_t offset, TBlockCallback cb) override
    {
        return inner_.Request(b, cmd, offset, std::move(cb));
    }
    void Warning(const QString& text) override { inner_.Warning(text); }
    // Forwarded as itself: the inherited default would turn it into a plain Warning and lose the
    // controller that the title names.
    void WarningAbout(const QString& text, const TFController& about) override { inner_.WarningAbout(text, about); }
    void WarningAboutNewController(const QString& text) override { inner_.WarningAboutNewController(text); }
    bool ConfirmOk(const QString& text, const TFController* about = nullptr) override
    {
        return inner_.ConfirmOk(text, about);
    }
    void AskLater(const void* key, const QString& text, bool withCancel, std::function<void(bool)> answered,
                  const TFController* about = nullptr) override
    {
        inner_.AskLater(key, text, withCancel, std::move(answered), about);
    }
    void AskYesNoLater(const void* key, const QString& text,
                       std::function<void(bool)> answered, const TFController* about = nullptr) override
    {
        inner_.AskYesNoLater(key, text, std::move(answered), about);
    }
    void CloseQuestion(const void* key) override { inner_.CloseQuestion(key); }
    void SaveToArchive(TBlock& b) override { inner_.SaveToArchive(b); }
    bool LoadArchived(TBlock& b, int mode, TDateTime date) override
    {
        return inner_.LoadArchived(b, mode, date);
    }
    void WriteNetFile(TBlock& b) override { inner_.WriteNetFile(b); }
    void LoadAnalyzer(TBlock& b) override { inner_.LoadAnalyzer(b); }
    TDateTime Now() override { return inner_.Now(); }

private:
    CoreServices& inner_;
};

// A relative file name is taken from the program folder, not from the
// process's current folder.
QString Resolved(const QString& fileName)
{
    const QString native = NativePath(fileName);
    return QDir::isRelativePath(native) ? JoinPath(ExeDir(), native) : native;
}

// The name without folder and extension.
QString BaseName(const QString& fileName)
{
    const QString name = ExtractFileName(fileName);
    return ChangeFileExt(name, QString());
}

// The first `count` bytes of the file; nothing when it has fewer.
std::optional<std::array<uint8_t, TControllerId::kSize>> IdentityHeader(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(TControllerId::kSize);
    // A short file or a failed read gives fewer bytes, and a partial identity is refused rather
    // than filled up with zeros.
    if (bytes.size() != TControllerId::kSize)
        return std::nullopt;
    std::array<uint8_t, TControllerId::kSize> out{};
    for (int i = 0; i < TControllerId::kSize; ++i)
        out[size_t(i)] = uint8_t(bytes[i]);
    return out;
}

// The five characters must stand at the very start. A leading blank or byte-order mark, or a file
// that does not open, gives false, and the caller then has only the size to go by.
bool StartsWithXmlDeclaration(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.read(5) == "<?xml";
}

QString Formatted(int entry, const QString& argument)
{
    try {
        return Format(Msg(entry), argument);
    } catch (const ConvertError&) {
        // A translation whose specifier does not fit is shown as it is.
        return Msg(entry) + QLatin1Char(' ') + argument;
    }
}

} // namespace

const char* ViewClassName(ViewClass cls)
{
    // The switch has no default, so a compiler can point out an enumerator added without a name;
    // the return after it serves values outside the enumeration.
    switch (cls) {
    case ViewClass::None:
    case ViewClass::NoneSilent:
        return "";
    case ViewClass::TFTxtCtr: return "TFTxtCtr";
    case ViewClass::TFMixer714: return "TFMixer714";
    case ViewClass::TFMixer852: return "TFMixer852";
    case ViewClass::TFWater: return "TFWater";
    case ViewClass::TFMixer09: return "TFMixer09";
    case ViewClass::TFClimat714: return "TFClimat714";
    case ViewClass::TFClimat37: return "TFClimat37";
    case ViewClass::TFBoilerIPC: return "TFBoilerIPC";
    case ViewClass::TFClimat863: return "TFClimat863";
    case ViewClass::TFClimat857: return "TFClimat857";
    case ViewClass::TFClimat852U: return "TFClimat852U";
    case ViewClass::TFClimat852S: return "TFClimat852S";
    case ViewClass::TFSalat: return "TFSalat";
    case ViewClass::TFServerK: return "TFServerK";
    case ViewClass::TFMeteo: return "TFMeteo";
    case ViewClass::TFDrain736: return "TFDrain736";
    case ViewClass::TForm276: return "TForm276";
    case ViewClass::TFDesinf: return "TFDesinf";
    case ViewClass::TFDisinfDig: return "TFDisinfDig";
    case ViewClass::TFUVDisinf: return "TFUVDisinf";
    case ViewClass::TFBoiler: return "TFBoiler";
    case ViewClass::TFSupplay852: return "TFSupplay852";
    case ViewClass::TFMeridane: return "TFMeridane";
    case ViewClass::TFDrain852: return "TFDrain852";
    }
    return "";
}

ViewClass ViewClassFor(const TControllerId& id)
{
    const int t = id.TypeChar();
    // Integer division picks the group: 69 / 10 = 6, then the character itself decides within it.
    switch (t / 10) {
    case 1:
        return ViewClass::TFTxtCtr;
    case 2:
        // 20 to 24 give the 714 mixer, 25 to 29 the 852.
        return t <= 24 ? ViewClass::TFMixer714 : ViewClass::TFMixer852;
    case 3:
        return ViewClass::TFWater;
    case 4:
    case 5:
        return ViewClass::TFMixer09;
    case 6:
        // "E" is always the 863 view, whatever Id1 says.
        if (t == 69)
            return ViewClass::TFClimat863;
        // Bit 3 of Id1 is tested before 65 and 61, so it overrides them: type 65 with Id1 = 8
        // becomes TFClimat714, and with Id1 = 0 TFClimat37. Moving this test down would change the
        // view of such controllers.
        if (t == 67 || (id.Id1 & 8))
            return ViewClass::TFClimat714;
        if (t == 65)
            return ViewClass::TFClimat37;
        if (t == 61)
            return ViewClass::TFBoilerIPC;
        return ViewClass::NoneSilent;
    case 7:
        switch (t) {
        case 70: return ViewClass::TFClimat857;
        case 71: return ViewClass::TFClimat852U;
        case 72: return ViewClass::TFClimat852S;
        // 73 to 79.
        default: return ViewClass::TFSalat;
        }
    case 8:
        if (t == 81)
            return ViewClass::TFServerK;
        if (t == 82)
            return ViewClass::TFMeteo;
        return ViewClass::NoneSilent;
    case 9:
        switch (t) {
        case 91: return ViewClass::TFDrain736;
        case 92: return ViewClass::TForm276;
        case 94: return ViewClass::TFDesinf;
        case 95: return ViewClass::TFDisinfDig;
        case 97: return ViewClass::TFUVDisinf;
        // 90, 93, 96, 98 and 99.
        default: return ViewClass::TFBoiler;
        }
    case 10:
        return t == 102 ? ViewClass::TFSupplay852 : ViewClass::NoneSilent;
    case 12:
        return ViewClass::TFMeridane;
    default:
        // Tens of 0, 11, and 13 upward end here; unlike NoneSilent, this answer makes CreateView
        // warn the operator.
        return ViewClass::None;
    }
}

void RegisterViewClass(ViewClass cls, ViewMaker maker)
{
    if (maker)
        Makers()[cls] = std::move(maker);
    else
        Makers().erase(cls);
}

// The rule block maker is kept apart and survives this.
void ResetViewClasses() { Makers().clear(); }

namespace {

std::function<void(TFPicCtr&)>& RuleBlockMaker()
{
    static std::function<void(TFPicCtr&)> maker;
    return maker;
}

} // namespace

void SetRuleBlockMaker(std::function<void(TFPicCtr& view)> maker)
{
    // An empty maker switches the step off, since CreateView tests it before calling.
    RuleBlockMaker() = std::move(maker);
}

std::unique_ptr<TFPicCtr> CreateView(const TControllerId& id, const QString& name,
                                     bool xmlDescription)
{
    const ViewClass cls = ViewClassFor(id);
    if (cls == ViewClass::None) {
        Services().Warning(Msg(112) + QLatin1Char(' ') + QString::number(id.Type));
        return nullptr;
    }
    if (cls == ViewClass::NoneSilent)
        return nullptr;

    const auto found = Makers().find(cls);
    std::unique_ptr<TFPicCtr> view =
        found != Makers().end() ? found->second() : MakeGenericView(cls);
    // A registered maker may itself return nothing.
    if (!view)
        return nullptr;

    // Identity, mode and name are stored before Setup, so that code run from it sees a view that
    // already knows what it is.
    view->Id = id;
    view->XmlDescription = xmlDescription ? 1 : 0;
    // Message 116 is the placeholder name of a new controller, so it counts as no name: type 65
    // then becomes "Type 65".
    view->SetName(!name.isEmpty() && name != Msg(116) ? name
                                                      : QStringLiteral("Type ") + QString::number(id.Type));
    // Setup and the rule block maker share one step, so that blocks made by either load their
    // definitions through the same services.
    auto setup = [&] {
        view->Setup(id);
        // A rule block that Setup made itself is left alone.
        if (!view->AuditBlock && RuleBlockMaker())
            RuleBlockMaker()(*view);
    };
    if (xmlDescription) {
        // The order of these two lines matters. Services() is read before the guard installs the
        // wrapper, so the wrapper gets the previous services and not itself; and the guard,
        // declared last, is destroyed first, so the previous services are back before the wrapper
        // is gone.
        DescriptionServices services(Services());
        ScopedServices installed(services);
        setup();
    } else {
        setup();
    }
    // Runs after Setup in both modes, when the view's blocks have been created.
    TranslateTables(*view);
    InstallViewEditing(*view);
    return view;
}

std::unique_ptr<TFPicCtr> LoadDescription(const QString& fileName)
{
    if (!FileExists(fileName))
        return nullptr;
    QString why;
    std::shared_ptr<const ControllerDescription> d = ReadDescriptionFile(fileName, &why);
    if (!d) {
        // The event carries no controller name, as the description that would identify the
        // controller was not read.
        Services().AddEvent(QString(), QStringLiteral("Описание контроллера не прочитано: ") + why,
                            kKeepColor, 255, kKeepColor);
        return nullptr;
    }
    // Kept only while its view creates its blocks, so that no later view
    // meets a description that is not its own.
    KeepDescription(d);
    std::unique_ptr<TFPicCtr> view = CreateView(d->Id, BaseName(fileName), true);
    // Dropped before the result is looked at, so a type without a view leaves no description
    // behind either.
    KeepDescription(nullptr);
    return view;
}

std::optional<QString> ControllerNameFromArchive(const QString& fileName)
{
    const QString name = BaseName(fileName);
    const QString marker = QLatin1Char(' ') + Msg(59) + QLatin1Char(' ');
    // The last marker counts, so a controller name may contain the word itself. With "за" as entry
    // 59, "Теплица 1 Тек за май.dcf" leaves "Теплица 1 Тек", and cutting the last word gives
    // "Теплица 1".
    const qsizetype at = name.lastIndexOf(marker);
    // With an empty entry 59 the marker would be just two blanks and could match by accident, so
    // nothing is accepted then.
    if (Msg(59).isEmpty() || at < 0)
        return std::nullopt;
    const QString head = name.left(at);
    const qsizetype blank = head.lastIndexOf(QLatin1Char(' '));
    // An empty name is not the same as no result: "Тек за май" has a block name only, and the view
    // made from it is later called "Type " and its number.
    return blank < 0 ? QString() : head.left(blank);
}

std::unique_ptr<TFPicCtr> OpenControllerFile(const QString& fileName, const QString& dataDir)
{
    const QString file = Resolved(fileName);
    if (!FileExists(file)) {
        // Only the name part is compared, so the folder asked for does not matter. Type 82 selects
        // TFMeteo, and with no file to load settings from, the chart lines get their defaults
        // directly.
        if (ExtractFileName(fileName) == Msg(482) + QStringLiteral(".ctr")) {
            TControllerId id;
            id.Type = 82;
            std::unique_ptr<TFPicCtr> view =
                CreateView(id, Msg(482) + QLatin1Char(' ') + Ctx().ViziradName, false);
            if (view)
                InitChartLines(*view);
            return view;
        }
        Services().Warning(Formatted(113, fileName));
        return nullptr;
    }

    QString name = BaseName(file);
    const QString ext = ExtractFileExt(file);
    TControllerId id;
    bool xml = false;
    bool readable = true;
    if (ext == QLatin1StringView(".ctr")) {
        // A small description is known by its declaration: as settings its
        // first bytes would make type 108, which has no view.
        if (QFileInfo(file).size() > kCtrSettingsLimit || StartsWithXmlDeclaration(file))
            xml = true;
        // Settings that cannot be read whole build no view: their identity
        // may name another kind of controller, whose view would take this
        // controller's archives for damaged ones. The controller stays
        // listed and its archives untouched until a good file is there.
        const QString fixed = FixedSettingsFileName(file, xml);
        // Plain settings are always checked. A description may have no settings file yet, which is
        // no fault, but one that exists must pass the check as well.
        if (!xml || FileExists(fixed)) {
            if (const std::optional<QString> fault = CtrSettingsFault(fixed)) {
                // Setting the file aside also yields the text for the journal, so both happen in
                // this one call.
                Services().AddEvent(name, SetSettingsFileAside(fixed, *fault), kKeepColor, 255,
                                    kKeepColor);
                Services().Warning(Formatted(114, fileName));
                return nullptr;
            }
        }
        if (!xml) {
            if (const auto header = IdentityHeader(file))
                id = TControllerId::FromBytes(*header);
            else
                readable = false;
        }
    } else if (ext == QLatin1StringView(".dcf")) {
        const std::optional<QString> ctrName = ControllerNameFromArchive(file);
        if (!ctrName)
            return nullptr;
        name = *ctrName;
        if (const auto header = IdentityHeader(file))
            id = TControllerId::FromBytes(*header);
        else
            readable = false;
    } else if (ext == QLatin1StringView(".txt")) {
        // 11 falls in the tens of 1, which gives TFTxtCtr.
        id.Type = 11;
    }

    std::unique_ptr<TFPicCtr> view;
    if (readable)
        view = xml ? LoadDescription(file) : CreateView(id, name, false);
    if (!view) {
        Services().Warning(Formatted(114, fileName));
        return nullptr;
    }
    // Stored before LoadSettings, so the folder is already in place while the settings are read.
    view->DataDir = dataDir;
    if (!view->LoadSettings(file))
        InitChartLines(*view);
    return view;
}

void InitChartLines(TFController& view)
{
    const TBlock* state = view.Blocks[0];
    // Without a state block the chart lines stay as they are.
    if (!state)
        return;
    // A state block of fewer than two rows gets no lines, rather than lines
    // for rows it does not have.
    const int last = std::min(int(state->ParamCount) - 2, kChartLineCount - 1);
    for (int i = 0; i <= last; ++i) {
        TChartLine& l = view.ChartLines[size_t(i)];
        l.ViewNo = 0;
        l.Column = 1;
        l.Param = uint16_t(i + 1);
        l.Visible = 1;
        l.Width = 2;
        l.Style = 1;
    }
}

} // namespace vz
