#pragma once
// The demonstration's site: one simulated controller of each view family,
// served by the controller simulator over TCP loopback, whose memories read
// like a working greenhouse. Each controller's blocks are made by the view
// the new-controller dialog makes for the family; every cell the view shows
// gets a value a real site would have (inside its limits, sensors present,
// no alarm standing), and the state values then move along their course:
// temperatures and humidity along slow waves, counters only up, tank levels
// filling and emptying, the controller's clock with the PC's. A weather
// station hands over what the controllers do not measure in "WM.txt".
// The PC-hosted climate controller measures through RS485 input modules:
// the site serves them on a pseudo-terminal, maps the controller's COM port
// to it in the Windows folder's "ComPorts.ini" and wires the controller's
// sensors and outputs to the modules' channels.
//
//   ctlsim::Simulator sim;
//   DemoSite site(sim);
//   site.Build(&why);                       // serves, writes missing settings files
//   site.List(home + "/Vizirad.ini", &why); // the controller list, kept on later starts
//   every few seconds: site.Step();
// Every value is taken at the site's clock (`Clock::Now()`), so that a test
// may run the site at any hour of the day.
#include "tools/ctlsim/families.h"

#include <QString>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace vz {

namespace ctlsim {
class Simulator;
}

class TFPicCtr;

namespace pcctl {
class TFClimat857;
}

namespace demo {

// A plausible span of a value by its row's name and units; false where
// they say nothing.
bool SpanByName(const QString& name, const QString& units, double* low, double* high);

// What a row that counts holds, by what it counts: a number of things a
// site has or the volume a meter's pulse stands for (fixed), or a count that
// only grows (pulses, hours of work, energy and volume totals).
struct Count {
    bool grows = false;
    double start = 0;     // the value; where a growing count starts
    double perMinute = 0; // the rise of a growing count
};

// The count a row of these name and units holds; false when it counts
// nothing.
bool CountOf(const QString& name, const QString& units, Count* count);

// The outside air's temperature at `at` (days) at a site of `latitude`
// (degrees, north above 0): the season's and the day's, °C.
double OutsideAir(double at, double latitude);

// The sun's power at noon of a clear day on `date` (days) at a site of
// `latitude`, W/m2: as high as the sun stands then; none in a polar night.
double NoonSun(double date, double latitude);

// The sun a clear day of `date` sums at the program's site (its settings in
// "Vizirad.ini" of the program folder), J/cm2.
double DaySun(double date);

} // namespace demo

class DemoSite {
public:
    explicit DemoSite(ctlsim::Simulator& sim);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Serves a controller of every family on a loopback port, the one of
    // the last start while it is free (kept in PortsFile), and writes its
    // settings file into the data folder where there is none yet (one the
    // operator changed stays). Each controller answers its identity in
    // block 1 as a real one does. False with the reason; false too, with
    // no controller after, once `stopAsked` (checked before each) says so.
    bool Build(QString* error, const std::function<bool()>& stopAsked = {});

    // Lists the site's controllers in the controller list of `iniFile`. A
    // list already there (a later start) stays as the operator left it, the
    // controllers added to it included; only where a controller of the site
    // is served on another port than at the last start (its port was taken)
    // do the entries that reached it, its own and those the operator added,
    // get the new address. False with the reason.
    bool List(const QString& iniFile, QString* error);

    // Moves the state values along their course to the present moment of
    // the site's clock (`Clock::Now()`).
    void Step();
    // The same at `minutes` after the start.
    void StepAt(double minutes);

    // "Demo.ini" in the program folder: the ports of the last start.
    static QString PortsFile();
    // The COM port of the fans' line, and the fans on it (Modbus
    // addresses 1 up).
    static constexpr int kDemoFanCom = 8;
    static constexpr int kDemoFans = 4;

    int Count() const { return int(controllers_.size()); }
    // The settings file name (in the data folder) of controller `i`.
    QString File(int i) const;
    QString Address(int i) const;
    // The network number the simulator serves controller `i` under.
    uint8_t Net(int i) const;

private:
    struct Site;
    struct Modules;
    bool ServeModules(QString* error);
    // The fans on an RS485 line of their own, served by the fan simulator
    // on a pseudo-terminal that the line's COM port (kDemoFanCom) maps to,
    // and Fan's tables in the program folder naming them, where there are
    // none yet.
    struct Fans;
    bool ServeFans(QString* error);
    std::unique_ptr<Fans> fans_;
    void WireModules(pcctl::TFClimat857& view);
    void MoveModules(double minutes);
    // What an installed site keeps beyond its tables (demo_site.cpp, "What
    // the site keeps"): the 857's programs and strategy, the 276's and the
    // sap-flow gauge's calibrations on the PC, one meaning for each byte of
    // a state image, and the values that follow the day (sun) or grow.
    struct Kept;
    void Keep(Site& site);
    void MoveKept(double minutes);
    std::unique_ptr<Kept> kept_;
    // The counters that grow go on from where the last start left them:
    // their values in "DemoSite.ini" of the program folder, with the time
    // they were written (`SaveCounts`, once a minute and at the end).
    void RestoreCounts(Site& site);
    void SaveCounts();
    QString countsFile_;
    ctlsim::Simulator& sim_;
    std::vector<std::unique_ptr<Site>> controllers_;
    std::unique_ptr<Modules> modules_;
    std::mt19937 random_;
    // The start and the last hand-overs, in minutes of the site's clock.
    double startedAt_ = 0;
    double weatherAt_ = 0;
    double savedAt_ = 0;
};

} // namespace vz
