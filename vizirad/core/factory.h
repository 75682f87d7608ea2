#pragma once
// The controller factory: the view class of a controller's type character,
// creation of a view with its identity, name and description mode, and
// opening a controller from a file (view settings, XML description, block
// archive, text-file controller).
//
// View classes belong to their families. A family registers its classes
// here (RegisterViewClass); a class that no family has registered yet is
// served by the generic view (generic_view.h), which polls the state block
// and shows it in a block grid.
#include "vizirad/core/controller.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vz {

class TFPicCtr;

// Every view class the type table names, and the two answers without one.
enum class ViewClass {
    None,       // no view class: "Программа не поддерживает контроллер типа"
    NoneSilent, // no view class, and no message
    TFTxtCtr,
    TFMixer714,
    TFMixer852,
    TFWater,
    TFMixer09,
    TFClimat714,
    TFClimat37,
    TFBoilerIPC,
    TFClimat863,
    TFClimat857,
    TFClimat852U,
    TFClimat852S,
    TFSalat,
    TFServerK,
    TFMeteo,
    TFDrain736,
    TForm276,
    TFDesinf,
    TFDisinfDig,
    TFUVDisinf,
    TFBoiler,
    TFSupplay852,
    TFMeridane,
    TFDrain852, // no type selects it
};

// The class's name ("TFClimat863"); "" for None and NoneSilent.
const char* ViewClassName(ViewClass cls);

// The view class of the identity: by the type character (Type, or Id2 when
// Type is 0), first by its tens, then by the character itself.
ViewClass ViewClassFor(const TControllerId& id);

// Creates a new, empty view of the class, owned by nobody (the caller).
using ViewMaker = std::function<std::unique_ptr<TFPicCtr>()>;

// A family's view class. A class registered again replaces the maker; an
// empty maker brings the generic view back.
void RegisterViewClass(ViewClass cls, ViewMaker maker);
// Forgets every registration (tests).
void ResetViewClasses();

// Makes the rule block (the view's AuditBlock, its last block) of a view
// whose Setup made none; the factory calls it right after Setup. The rule
// block belongs to the main window's services, which install it.
void SetRuleBlockMaker(std::function<void(TFPicCtr& view)> maker);

// The factory (CreateView). Picks the class, stores the identity, the
// description mode and the name (Name, or "Type " and the type byte when
// Name is empty or "Новый"), runs Setup and translates the tables. With a
// description the blocks read the kept description (xml_description.h)
// while Setup creates them. Nothing for a type without a class; for the
// types of the table's "none" rows with the warning of entry 112.
std::unique_ptr<TFPicCtr> CreateView(const TControllerId& id, const QString& name,
                                     bool xmlDescription);

// Loads the XML description in the file and creates its view, named after
// the file name without folder and extension. Nothing when the file is
// missing or cannot be read (a journal line says why).
std::unique_ptr<TFPicCtr> LoadDescription(const QString& fileName);

// Opens a controller from a file (a relative name is taken from the
// program folder): a ".ctr" of at most 500 bytes holds settings, a larger
// one an XML description; a ".dcf" archive gives the identity in its header
// and the name in its file name; a ".txt" file makes a text-file
// controller. A missing "Метео.ctr" creates the virtual weather station.
// The view gets the data folder and its settings (or default chart lines).
// Failures are shown as warnings (entries 113 and 114) and give nothing.
std::unique_ptr<TFPicCtr> OpenControllerFile(const QString& fileName, const QString& dataDir);

// The controller name of a block archive file name: the text before the
// last " за " (entry 59 between blanks) without its last word (the block
// name). Nothing when the name holds no " за ".
std::optional<QString> ControllerNameFromArchive(const QString& fileName);

// Default main-chart lines of a new view: lines 0..n, n = the state
// block's ParamCount - 2 (at most 15), each showing parameter i + 1 of
// column 1 of the view itself, visible, width 2, in steps.
void InitChartLines(TFController& view);

} // namespace vz
