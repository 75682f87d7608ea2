#pragma once
// View settings and saved views.
//
// A view keeps its controller settings (identity, address, poll period,
// chart lines) in a fixed-layout 477-byte ".ctr" file in the common data
// folder; a view with an XML controller description keeps the description
// in the ".ctr" file and the fixed layout in ".ctr.bin" beside it. The
// operator's arrangement of labels and panels goes to a saved-view file
// "<name>.T<type>" in the views folder, a sequence of 88-byte records.
//
// The byte formats, file names, translation of a view's definition tables
// and the plan of a table cell editor need no window and come first; the
// saved view of a window, value labels, the pop-up menu of the bound
// controls and drops on a view follow.
#include "vizirad/core/controller.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QFont;
class QLabel;
class QObject;
class QWidget;

namespace vz {

class LanguageFile;
class TFPicCtr;
class TFPicLabel;
class TImageList;

// ---- The fixed-layout settings file ----

inline constexpr int kCtrFileSize = 477;   // bytes written
inline constexpr int kCtrReadSize = 465;   // bytes read back: up to and including GanttMode
inline constexpr int kCtrAliasChars = 30;  // characters of the alias the file keeps
// A ".ctr" file larger than this is an XML description, not settings.
inline constexpr int kCtrSettingsLimit = 500;

// Offsets of the fields in the file.
namespace ctr {
inline constexpr int kId = 0;
inline constexpr int kAlias = 7;         // length byte and 30 characters
inline constexpr int kNetNumber = 38;
inline constexpr int kPortName = 39;     // string[5]
inline constexpr int kBaud = 45;
inline constexpr int kKeptWord = 47;
inline constexpr int kKeptByte1 = 49;
inline constexpr int kChartDepth = 50;
inline constexpr int kPollPeriod = 52;
inline constexpr int kViewHours = 54;
inline constexpr int kViewDate = 55;     // TDateTime, ignored on reading
inline constexpr int kChartLines = 63;   // 16 records of 16 bytes
inline constexpr int kChartLineSize = 16;
inline constexpr int kKeptChartBytes = 319; // 144 bytes after the chart lines
inline constexpr int kKeptByte2 = 463;
inline constexpr int kGanttMode = 464;
inline constexpr int kKeptBytes12 = 465; // written, never read
} // namespace ctr

// The view's settings as the 477 bytes of the file. The alias keeps its
// full length byte (at most 255) but only its first 30 characters.
QByteArray CtrSettingsBytes(const TFController& view);

// Reads the fields of the file into the view, up to and including
// GanttMode; ViewDate becomes the current time. Needs at least kCtrReadSize
// bytes: a shorter image changes nothing and gives false with the reason.
// Every length byte is clamped to its field.
bool ApplyCtrSettings(TFController& view, QByteArrayView bytes, QString* error = nullptr);

// The view's ".ctr" file: its data folder (the common one for a live or a
// remote view), CtrName and ".ctr".
// Nothing when CtrName cannot be a file name part.
std::optional<QString> SettingsFileName(const TFController& view);

// The file that holds the fixed layout for a settings file name: the name
// itself, or with ".bin" appended for a view with an XML description.
QString FixedSettingsFileName(const QString& settingsFile, bool xmlDescription);

// Writes the 477 bytes through a temporary file. False with the reason when
// the file could not be written; an existing file is then left as it was.
bool WriteCtrSettingsFile(const TFController& view, const QString& fileName,
                          QString* error = nullptr);

enum class SettingsRead {
    Read,    // the file was read into the view
    Missing, // there is no such file; the view keeps its defaults
    Failed,  // the file could not be read or is too short; the view is unchanged
};

// Reads a fixed-layout settings file into the view (ApplyCtrSettings).
SettingsRead ReadCtrSettingsFile(TFController& view, const QString& fileName,
                                 QString* error = nullptr);

// Writes the view's settings: with an XML description the description goes
// to the ".ctr" file (auditBlock is the view's rule block or nullptr) and
// the fixed layout to ".ctr.bin"; otherwise the fixed layout to ".ctr".
// Logs "Параметры контроллера в файл" and the file name. Returns the ".ctr"
// name in fileName. False with the reason on a name that cannot be a file
// name or a write error.
bool SaveControllerSettings(TFController& view, TBlock* auditBlock, QString& fileName,
                            QString* error = nullptr);

// Why a fixed-layout settings file cannot be read whole (it cannot be
// opened, or is too short to hold the settings); nothing when it can.
std::optional<QString> CtrSettingsFault(const QString& fileName);

// Sets a settings file that failed to read aside (".bad" appended, an older
// ".bad" replaced) and gives the journal line that says why and where it
// went.
QString SetSettingsFileAside(const QString& fileName, const QString& why);

// Reads the settings for LoadSettings: nothing unless the extension is
// ".ctr"; with an XML description from fileName + ".bin". A file too short
// to hold the settings is reported in the journal and moved aside with
// ".bad" appended, so that the next save does not overwrite it unseen.
SettingsRead LoadControllerSettings(TFController& view, const QString& fileName,
                                    QString* error = nullptr);

// ---- Saved views ----

inline constexpr int kViewRecordSize = 88;
inline constexpr int kViewNameChars = 22; // component name
inline constexpr int kViewTextChars = 30; // caption or font name
// Added to the tag of a label that is not transparent.
inline constexpr int32_t kOpaqueTagMark = 100000000;

// One record of a saved-view file. Record 0 describes the view window:
// Top, Left, Height, Width of the form, the vertical scroll position in Tag
// and the horizontal one in FontColor. Fields a component's class does not
// use carry no meaning and are written as 0.
struct TViewRecord {
    QString Name;          // component name, at most 22 characters
    int32_t Color = 0;     // label background or panel colour
    uint8_t Visible = 0;
    int32_t Tag = 0;       // a label that is not transparent: + kOpaqueTagMark
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Height = 0;    // a label: its font size
    int32_t Width = 0;     // a label: its style bits (1 bold, 2 italic, 4 underline, 8 strike-out)
    int32_t FontColor = 0;
    QString Text;          // caption, or a value label's font name; at most 30 characters

    bool operator==(const TViewRecord&) const = default;
};

// Font style bits of a label record.
enum : int32_t {
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
    kStyleStrikeOut = 8,
};

std::array<uint8_t, kViewRecordSize> EncodeViewRecord(const TViewRecord& record);
// Length bytes are clamped to their fields.
TViewRecord DecodeViewRecord(std::span<const uint8_t, kViewRecordSize> bytes);

// The saved-view file of a controller name: the views folder (entry 6),
// the name, ".T" and the view's type byte as at least two decimal digits.
// Nothing when the name cannot be a file name part.
std::optional<QString> ViewFileName(const TFController& view, const QString& name);

// Writes the records through a temporary file; false with the reason on
// failure (an existing file is then left as it was).
bool WriteViewFile(const QString& fileName, const std::vector<TViewRecord>& records,
                   QString* error = nullptr);

// Reads every record. Nothing, with the reason, when the file cannot be
// read or its size is not a whole number of records.
std::optional<std::vector<TViewRecord>> ReadViewFile(const QString& fileName,
                                                     QString* error = nullptr);

// ---- Definition tables ----

// Appended to the first name of a translated table.
inline constexpr QChar kTranslatedMark = u'^';

// Translates the parameter names and units, column captions and analyzer
// texts of every block of the view whose Translatable is set, once: the
// first name of a translated table gets "^", and a table whose first name
// ends in "^" is left alone. Nothing in the native language.
void TranslateTables(TFController& view, LanguageFile& file);
// The same with the program's language file.
void TranslateTables(TFController& view);

// ---- Table cell editor ----

enum class CellEditor {
    Plain,    // 0: plain editing
    List,     // 1: a drop-down list of Items
    Colour,   // the caller asks for a colour and parses it into the cell (result 2)
    Rule,     // the caller opens the rule editor for Rule (result 2)
};

struct CellEditorPlan {
    CellEditor Kind = CellEditor::Plain;
    QStringList Items;     // CellEditor::List
    bool StrategyList = false; // the items are the strategy names (the editor's Tag becomes 1)
    int Rule = 0;          // CellEditor::Rule: 1-based rule number
};

// What the cell editor of the block table editor should be for cell
// (col, param) of the block; auditBlock is the view's rule block or nullptr.
// Selects the cell (the cell facts of the context describe it afterwards).
CellEditorPlan PlanCellEditor(TBlock& block, int32_t col, int32_t param, TBlock* auditBlock);

// Bytes of one rule record of the rule block.
inline constexpr int kRuleRecordSize = 2000;

// Stores a rule's condition text into the rule block: the text in code
// page 1251 and a zero byte at parameter 3's data offset + (rule - 1) ×
// 2000. A text that does not fit before the end of its rule record (or of
// the image) is refused with the reason and nothing is written.
bool StoreRuleCondition(TBlock& auditBlock, int rule, const QString& text,
                        QString* error = nullptr);
// Whether the text fits the rule's condition field (the field runs to the
// end of its rule record, zero byte included); the reason when not.
bool RuleConditionFits(TBlock& auditBlock, int rule, const QString& text,
                       QString* error = nullptr);

// ---- The view's settings, whole ----

// SaveSettings of a view after its timers stopped: the settings (above),
// the saved view (not for a view of another folder in the main copy: the
// live view of that controller owns the file), and for a live view the
// upload event "Выключение;82;82;".
// False with the reason when the settings could not be written.
bool SaveViewSettings(TFPicCtr& view, QString& fileName, QString* error = nullptr);

// LoadSettings of a view: translates the form, reads the settings when the
// name ends in ".ctr", copies the type's rule file "<type>.aud" from the
// program folder when the rule block has no archive yet, applies the saved
// view, loads every block's last archived record, refreshes and binds the
// controls, and for a live view queues "Старт;81;81;". True when a
// settings file was read.
bool LoadViewSettings(TFPicCtr& view, const QString& fileName);

// ---- Saved views of a window ----

// The component of the view (searched through all its descendants) whose
// name is exactly `name`; nullptr for none and for an empty name.
QWidget* FindComponentByName(QObject* owner, const QString& name);

// The records of the view's arrangement: record 0 for the window, then one
// per bound label, panel, picture label, gauge, button, animation, bevel
// and tool button with a column digit, in component order. Positions of the
// view's own controls are form coordinates (see TFPicCtr::ContentOrigin).
std::vector<TViewRecord> ViewRecords(TFPicCtr& view);
// Applies records to the view (LoadView without the file).
void ApplyViewRecords(TFPicCtr& view, const std::vector<TViewRecord>& records);

// Writes and applies a saved view. Both do nothing (and succeed) unless the
// menu switch "Сохранять виды" is on; LoadView also when the file does not
// exist. A file that cannot be read is reported in the view's journal and
// changes nothing.
bool SaveView(TFPicCtr& view, const QString& fileName, QString* error = nullptr);
bool LoadView(TFPicCtr& view, const QString& fileName, QString* error = nullptr);

// A value label for cell (column, param) of the state block: named "L",
// the column and the parameter ("L27"), 21 x 13 at (left, top) of the view
// as it shows now, among the view's own controls (Content(): in a scroll
// area it scrolls with them), transparent, bound to the pop-up menu and the
// drag handlers. A name already taken gets
// "_2", "_3"... appended, so that every name stays unique.
QLabel* AddValueLabel(TFPicCtr& view, int column, int param, int top, int left);

// Loads a view picture from the program folder's "Skins" folder, falling
// back to the same name with ".bmp", then to our own picture of that kind
// of view (OwnSkin). False (the picture unchanged) when none exists or the
// name is not a plain file name.
bool LoadSkin(QLabel* image, const QString& name);
// The same with the site's picture only, never ours: for a picture whose
// controls the operator lays on a plan of the site, which ours is not.
bool LoadSiteSkin(QLabel* image, const QString& name);
// Our own picture for a view picture name ("Climat37.jpg": the greenhouse
// section), as a resource path; "" when we have none of its kind.
QString OwnSkin(const QString& name);

// ---- Pictures of the picture labels ----

// Our own pictures of mechanisms and sensors, in pairs "off, on" where a
// picture label switches with its value (the "on" one is HotImageIndex).
enum ViewPicture : int {
    kPicPumpOff,
    kPicPumpOn,
    kPicValveClosed,
    kPicValveOpen,
    kPicDoserOff,
    kPicDoserOn,
    kPicFlowOff,
    kPicFlowOn,
    kPicTank,
    kPicSun,
    kPicThermometer,
    kPicHumidity,
    kPicCO2,
    kPicSapFlow,
    kPicCount
};

// The file name of a picture without its extension ("PumpOn"); "" outside
// the pictures.
QString ViewPictureName(int index);
// Picture `index` drawn at `size`: the user's "<name>.png" or "<name>.bmp"
// from the program folder's "Skins" folder when there, else ours. A null
// pixmap outside the pictures or when no file can be read.
QPixmap LoadViewPicture(int index, QSize size);
// An image list of all the pictures at `size`, in ViewPicture order.
TImageList* MakeViewPictures(QObject* owner, QSize size);
// Gives the label the pictures and shows picture `index`; a switching
// label also takes index + 1 as its "on" picture, shown while its value is
// above 0. Transparent, so that the mnemonic shows around the picture.
void ShowViewPicture(TFPicLabel* label, TImageList* pictures, int index, bool switching);

// ---- Editing a view in place ----

// The dialogs the pop-up menu of the bound controls opens. The defaults are
// Qt's standard dialogs; tests install their own.
class ViewEditDialogs {
public:
    virtual ~ViewEditDialogs() = default;
    virtual std::optional<int32_t> ChooseColor(QWidget* parent, int32_t current);
    virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& current);
    virtual std::optional<QString> InputText(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& text);
    // "" when cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& proposed, const QString& filter);
    virtual QString OpenFileName(QWidget* parent, const QString& folder, const QString& filter);
};
ViewEditDialogs& EditDialogs();
void SetEditDialogs(ViewEditDialogs* dialogs); // nullptr: the defaults

// Adds the items of the pop-up menu PMSetLabels after "Построить график"
// (pmChColor, pmChFont, pmChangeName, pmOutName, pmTransp, pmHide,
// pmOpenAll, pmAutoLoadView, pmSaveView, pmLoadView), enables them for the
// control the menu opens on, and lets the view take drops: its own
// controls move, a cell of a grid or a node of a block tree becomes a new
// value label. Once per view; the factory does it for every view it makes.
void InstallViewEditing(TFPicCtr& view);

// What the menu items enable for a control (pop-up component).
struct LabelMenuState {
    bool Chart = false;
    bool ChColor = false;
    bool ChFont = false;
    bool ChangeName = false;
    bool OutName = false;
    bool Transp = false;
    bool TranspChecked = false;
    bool Hide = false;
};
LabelMenuState LabelMenuFor(TFPicCtr& view, QWidget* control);

// The items of the menu that act on the control or the view.
enum class LabelMenuItem {
    ChColor,      // "Изменить цвет"
    ChFont,       // "Изменить шрифт"
    ChangeName,   // "Изменить имя"
    OutName,      // "Выводить имя"
    Transp,       // "Прозрачный"
    Hide,         // "Удалить"
    OpenAll,      // "Открыть все"
    AutoLoadView, // "Авто вид"
    SaveView,     // "Сохранить вид"
    LoadView,     // "Загрузить вид"
};
// Runs one item for the control (nullptr for the items of the whole view),
// when the item is enabled for it.
void RunLabelMenuItem(TFPicCtr& view, QWidget* control, LabelMenuItem item);

// The file dialogs' filter of the view's saved views: "Виды  (*.T69)".
QString ViewFileFilter(const TFController& view);

} // namespace vz
