#pragma once
// The parts the demonstration's site is made of, shared by its files: the
// cells it furnishes and moves (demo_cells.cpp), the climate controllers and
// the PC-hosted controller's modules (demo_climate.cpp), the drains
// (demo_drain.cpp), the lettuce line, disinfectors, boiler rooms, weather
// and sensors (demo_plant.cpp), and the site itself (demo_site.cpp). Not
// for use outside the demonstration.
#include "platform/text/datetime.h"
#include "tools/modsim/module_sim.h"
#include "vizirad/app/demo_mixer.h"
#include "vizirad/app/demo_site.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace vz {

class TBlock;
class TFController;
class TFPicCtr;
class TForm276;
class TFServerK;

namespace ctlsim {
class Controller;
class Simulator;
} // namespace ctlsim

namespace pcctl {
class TFClimat857;
}

namespace demo {

constexpr double kTwoPi = 6.283185307179586;
// One turn of the fast waves, in minutes: long enough to read as a slow
// drift, short enough that a few minutes of the demonstration show it.
constexpr double kWaveMinutes = 12;

// One turn of a tank's level, in minutes: filled in a quarter of it, then
// used over the rest, at the pace of a tank that feeds a greenhouse.
constexpr double kLevelMinutes = 360;

// The site's clock in minutes: the moment every wave and count is taken at.
inline double SiteMinutes() { return Clock::Now() * kMinsPerDay; }

// A slow wave between -1 and 1 at `minutes` of the site's clock: a turn of
// `period` minutes with a slower one over it whose period is no whole
// multiple of it, so that no stretch of the day repeats the one before.
inline double Wave(double minutes, double phase, double period = kWaveMinutes)
{
    constexpr double kSlower = 4.358898943540674; // the square root of 19
    return 0.7 * std::sin(minutes / period * kTwoPi + phase)
           + 0.3 * std::sin(minutes / (period * kSlower) * kTwoPi + 1.7 * phase);
}

// How a value goes on over time.
enum class Course {
    Wave,    // about its middle along a slow wave
    Counter, // only up, from where it starts
    Level,   // fills and empties
    Today,   // the PC's date (a shift of `middle` days)
    Now,     // the PC's time of day
};

// A cell the site gave a value, and the course it keeps.
struct SiteCell {
    TBlock* block;
    int col;
    int param;
    uint8_t type;
    Course course;
    double middle;
    double swing; // half the span of the wave; the rise per minute of a counter
    double phase;
    double low;
    double high;
    // The turn of its wave or level in minutes (0: kWaveMinutes); where a
    // counter started, in minutes of the site's clock.
    double period = 0;
    double since = 0;
    // Where the value is a raw measurement that no row writes (a row shows
    // it computed): its big-endian word in hundredths at this position of
    // the image; -1 for a cell written through its row.
    int raw = -1;
    // A counter the program cleared (a day counter it resets) goes on from
    // there: what it was moved by, and what the site wrote last.
    double offset = 0;
    double written = -1;
    // A volume counter counts what flows: the row of the flow its block
    // shows (0: it counts at its own pace), and what has flowed since the
    // start, up to `flowAt` (minutes of the site's clock).
    int flow = 0;
    double flowed = 0;
    double flowAt = -1;
};

bool HasAny(const QString& text, std::initializer_list<const char*> words);
// Writes `text` into a cell; false when the cell refuses it.
bool Put(TBlock& block, int col, int param, const QString& text);
bool PutNumber(TBlock& block, int col, int param, double value, const QString& picture);
// Whether a table's Min and Max are limits.
bool Limits(double min, double max);
// The picture a number of the cell's type is typed in.
QString Picture(uint8_t type);
double CellNumber(TBlock& block, int col, int row);

// Where a family keeps its clock in the state block, and how.
enum class ClockForm {
    None,
    Climate,     // minute of the day as a word in the view's order at 66, day and month, year - 1952
    HighLow,     // minute high then low byte at pos, month, day, year - 1952
    LowHighDay,  // minute low then high byte at pos, day, month, year - 1952
};

struct ClockPlace {
    ClockForm form = ClockForm::None;
    int pos = 0;
};

ClockPlace ClockOf(uint8_t type);
void PutByte(std::span<uint8_t> image, int pos, int value);
// The controller's clock set to the PC's.
void SetClock(std::span<uint8_t> image, ClockPlace at, bool swapBytes);

// The text of a date or time cell now.
QString Shown(const SiteCell& c);
// Gives every cell of the block's table a value a working site has, and
// collects the cells whose value goes on moving.
void Furnish(TBlock& block, bool moving, std::mt19937& random, std::vector<SiteCell>& cells);
// Switches the configuration row that says whether row (col, param) of the
// block exists, in the configuration block's image.
void SetRowConfigured(TBlock& block, int col, int param, bool on);
// Every row of the block that the configuration block can say is absent is
// made present there.
void MakeRowsPresent(TBlock& block);
// Rows of different flags on the same bytes of the 37's state are one or
// the other on a controller (its fourth heating circuit or its pressure
// regulator): of those the configuration shows, the flag of the row whose
// value a cell moves there stays on and the others go off; the cells of
// rows then absent move no more.
void KeepOneFlagOnSharedBytes(TFPicCtr& view, std::vector<SiteCell>& cells);
// Sensors the calibration block of a 714 or 37 lists are wired to a port.
void WireSensors(TBlock& block);
// Each volume counter of the block counts by the flow its block shows (the
// row of the same volume an hour), and stands while none flows.
void CountByFlow(TBlock& block, std::vector<SiteCell>& cells);
// The choice a row's caption lists ("(0-нет, 1-да)"): the first that names
// something; -1 where it lists none.
int CaptionChoice(const QString& name);
// A measurement in hundredths as a big-endian word of the image.
void PutRaw(std::span<uint8_t> image, int pos, double value);
// The bytes of the image that a moving cell's value takes.
std::vector<size_t> BytesOf(const SiteCell& c);
// The value of a cell at `minutes` of the site's clock.
double ValueAt(const SiteCell& c, double minutes);
// The block's image as the simulator's memory of the controller.
void Serve(ctlsim::Controller& controller, const TBlock& block);
// Writes the runs of `now` that differ from `memory` into the controller.
void WriteChanges(ctlsim::Controller& controller, uint8_t index, const std::vector<uint8_t>& memory,
                  std::span<const uint8_t> now);

// Moves what a family's values follow from (a program's runs, a drain's
// counts) to `minutes` of the demonstration, in the state block's image.
using Mover = std::function<void(double minutes)>;
// The irrigation day of the site's mixer with that net number; null where
// it has none.
using MixerOf = std::function<const MixerDay*(uint8_t net)>;
// The heat the site's greenhouses ask of a boiler room now, MW: what the
// zones of its climate controllers give off, as Vizirad sums it for a
// boiler room (every model that asks) or a heat point (the 714s alone).
using HeatAsked = std::function<double(bool heatPoint)>;

// The row of the block named `name` (its start); 0 when there is none.
int RowNamed(TBlock& block, const QString& name);
// The row's cell in column `col` holds `value`; with a `swing`, it moves
// about it along a slow wave. False where the block has no such row.
bool SetRow(TBlock& block, const char* name, double value, std::vector<SiteCell>& cells, double swing = 0,
            int col = 1);
// The row's choice in column `col` that reads `word`. False where it has
// none.
bool ChooseWord(TBlock& block, const char* name, const char* word, int col = 1);
// A table the program keeps on the PC as its last archived record: one the
// operator set up stays; else the site's goes into the archive.
bool KeptOnThePc(TBlock& block, const std::function<bool()>& set);
void ArchiveNow(TBlock& block);

// ---- What the site keeps ----

// A value the site moves by a rule of its own rather than by its table's
// limits: the sun along the day, a weight that grows. Written through its
// row, or (at `pos` >= 0) as a word of the image in the view's byte order
// where no row holds it.
struct KeptCell {
    TBlock* block;
    int col;
    int param;
    QString picture;
    std::function<double(double minutes)> value;
    int pos = -1;
};

// The name and units of the row a cell shows.
std::pair<QString, QString> RowWords(TBlock& block, int col, int param);
void ApplyKept(const std::vector<KeptCell>& cells, double minutes);
// The bytes of the image that cell (col, param) takes.
std::vector<size_t> CellBytes(TBlock& block, int col, int param);
// Rows that share the bytes of an earlier row and cannot be its value are
// left off in the configuration; returns them.
QStringList LeaveOverlapsOff(TBlock& block, std::vector<SiteCell>& cells);

// The share of the sun's power a row measures (0: it measures no light).
double LightShare(const QString& name, const QString& units);

// The outside weather, and the boiler room's supply and return water, that
// every controller of the site measures alike.
struct Outside {
    const char* name;
    double middle;
    double swing;
    double phase;
    bool air; // the outside air: it follows the season and the day
};
const Outside* OutsideRow(const QString& name);
// The outside weather at `minutes` of the site's clock.
double OutsideAt(const Outside& o, double minutes);

// The sun a row sums: over the day so far, or since the irrigation cycle
// began (the cycles start every hour).
enum class SunSum { None, Day, Cycle };

// The sun of the site's day at the program's site.
struct SunDay {
    TDateTime sunDay = -1;
    double sunrise = 6 * 60;
    double sunset = 18 * 60;
    double noon = 0; // the sun's power at noon of a clear day, W/m2
    // The sunrise, sunset and noon of `date` at the program's site.
    void For(TDateTime date);
    // Today's sunrise and sunset at the program's site; the minute of the
    // day now.
    double Today();
    // The sun's power now at the program's site: none before sunrise and
    // after sunset, a half wave over the day between them up to the noon of
    // the season and latitude.
    double Sun();
    // The sun summed from midnight to minute `m` of today, J/cm2.
    double SumTo(double m) const;
    // The sun summed over the day so far, or since the hour's cycle began.
    double Sum(SunSum what);
};

// A sensor of the PC-hosted controller wired to a module channel: the
// module sends the voltage that the sensor's calibration turns into a value
// moving along a slow wave.
struct ModuleInput {
    int address; // of the input module, 0..14
    int channel;
    double u1, t1, u2, t2; // the row's calibration: voltage u1 reads t1, u2 reads t2
    double low, high;
    double phase;
};

// A sensor of those modules that measures the sun or the outside weather:
// the voltage its calibration reads as `value`.
struct ModuleChannel {
    int address;
    int channel;
    double u1, t1, u2, t2;
    std::function<double(double minutes)> value;
};

// ---- Families (demo_climate.cpp, demo_drain.cpp, demo_plant.cpp) ----

// The 37 measures each zone's air in a word no row writes.
void MeasureAir37(TBlock& block, bool moving, std::mt19937& random, std::vector<SiteCell>& cells);
// The climate warnings' bytes cleared, the values over them kept still.
void ClearWarnings(TFPicCtr& view, std::mt19937& random, std::vector<SiteCell>& cells);
// A climate controller's heating circuits fed by the boiler room's groups.
void FeedFromBoilerRoom(TFPicCtr& view);
// The pumps of the circuits the boiler room feeds run.
void RunHeatingPumps(TFPicCtr& view);
// What a climate controller's state row of these name and units positions
// or reckons of a mechanism (none for a setting): the vents' (and the air
// unit's valve's) opening, its least, its most and its step; the thermal
// screen and the gap it leaves, with that gap's least and most; a circuit's
// lack of regulation.
enum class Mechanism {
    None,
    Vent,
    VentLeast,
    VentMost,
    VentStep,
    Screen,
    ScreenGap,
    ScreenGapLeast,
    ScreenGapMost,
    ShadeScreen,
    Co2Dosing,
    Co2Held,   // the CO2 the controller holds
    Co2Air,    // the CO2 the air holds
    Co2Duct,   // the CO2 of the air unit's duct
    Fogging,   // the fog's spraying now, s
    FogToday,  // the fog's work since midnight, s
    Heating,
    Unregulated,
};
Mechanism MechanismOf(const QString& name, const QString& units);
// Where the controller keeps it (%) with that outside air (°C) and sun
// (W/m2): vents shut while the heating holds the air below the ventilation
// temperature, their least opening below and their most above where they
// are (the most low in the cold), the energy screen drawn on a cool night
// with a small gap, the shade screen in strong sun, CO2 dosed by day only
// (into air that holds less than the controller holds; the air unit's duct
// below the greenhouse's air, as it takes in outside air), fog sprayed only
// in a hot day's sun,
// the heating's mixing valves open the more the colder it is, every
// circuit regulating.
double MechanismAt(Mechanism m, double outsideAir, double sun);
// The heating water a zone's circuits hold at that outside air (°C) and sun
// (W/m2), °C: its heat loss asks the warmer water the colder and darker it
// is outside, from the circuits' least up to what the boiler room supplies.
double CircuitWaterAt(double outsideAir, double sun);
// The climate controller's mechanisms follow the site's weather and sun; the
// vents and screens run by its program in automatic.
void RunMechanisms(TBlock& state, SunDay& sun, std::vector<SiteCell>& cells, std::vector<KeptCell>& moving);
// A climate controller's strategy of its zones as it comes: priorities and
// directions of its mechanisms in each climate situation (the strategy form
// shows them).
void KeepDefaultStrategy(TFPicCtr& view);
// The PC-hosted controller's sun and weather sensors, its heating circuits'
// water and where its vents and energy screen stand on its modules, its
// programs and strategy.
void KeepPcHosted(pcctl::TFClimat857& view, TBlock& state, SunDay& sun, std::vector<ModuleChannel>& channels,
                  std::vector<ModuleInput>* inputs);

Mover ShapeDrain736(TFPicCtr& view, ctlsim::Simulator& sim, const MixerOf& mixerOf, std::vector<SiteCell>& cells);
Mover ShapeMeridane(TFPicCtr& view, ctlsim::Simulator& sim, const MixerOf& mixerOf, std::mt19937& random,
                    std::vector<SiteCell>& cells);

// The weather station's readings that no controller measures, in "WM.txt".
bool HandOverWeather(double minutes);
Mover ShapeSalat(TFPicCtr& view, std::vector<SiteCell>& cells);
void ShapeThermalDisinfector(TFPicCtr& view, std::vector<SiteCell>& cells);
Mover ShapeUvDisinfector(TFPicCtr& view, std::vector<SiteCell>& cells);
void ShapeBoilerRoom(TFPicCtr& view, std::vector<SiteCell>& cells);
// A boiler room or heat point makes the heat its greenhouses ask: its
// working boilers share it, so do its working groups, and its
// configuration counts them.
Mover HeatBoilerRoom(TFPicCtr& view, const HeatAsked& asked, bool heatPoint, std::vector<SiteCell>& cells);
// The 09 mixer between irrigations: its tanks filled, nothing flowing.
void ShapeMixer09(TFPicCtr& view, std::vector<SiteCell>& cells);
// The water preparation with no task: its mixer's pump stands, no water
// flows.
void ShapeWater(TFPicCtr& view, std::vector<SiteCell>& cells);
// The words of a boiler room's or heat point's consumers that the program
// writes (their gathered maximum) hold nothing of the site's.
void LeaveGatheredToProgram(TFPicCtr& view, std::vector<SiteCell>& cells);
// The 276's sensors through its calibration on the PC.
void Keep276(TForm276& view, TBlock& state, SunDay& sun, std::mt19937& random, std::vector<SiteCell>& cells,
             std::vector<KeptCell>& moving);
// The days since the site's crop was planted (on 10 December of every
// year) at `at`.
double SeasonDay(TDateTime at);
// What a plant of the crop weighs on that day of its season, kg: a
// seedling that grows fast at first, then ever slower towards a grown
// plant's weight.
double PlantKg(double seasonDay);
// The days a fruit the sap-flow gauge measures grows before it is picked.
constexpr double kFruitDays = 56;
// The diameter of that fruit on that day of the season, mm: it grows every
// day, ever slower, until it is picked and the gauge goes on the next one.
double FruitMm(double seasonDay);
// The sap flow of the site's plant, g/h, under that sun (W/m2), `wave`
// (-1..1) moving it a little: a trickle at night, with the sun by day.
double SapFlowAt(double sun, double wave);
// The sap-flow server's gauge, sensors and growing plant, its sap flowing
// with the sun.
void KeepSapFlow(TFServerK& view, TBlock& state, SunDay& sun, std::mt19937& random, std::vector<SiteCell>& cells,
                 std::vector<KeptCell>& moving);

} // namespace demo

struct DemoSite::Modules {
    modsim::ModuleSim sim;
    std::vector<demo::ModuleInput> inputs;
};

} // namespace vz
