#include "vizirad/app/demo_parts.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"
#include "tools/ctlsim/ctlsim.h"
#include "tools/fansim/fansim.h"
#include "tools/modsim/module_sim.h"
#include "fan/fan_registers.h"
#include "fan/fan_table.h"
#include "platform/serial/serial_port.h"
#include "vizirad/app/demo_mixer.h"
#include "vizirad/app/program.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/views/climate/climate_family.h"
#include "vizirad/views/climate/climate_pc_blocks.h"
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/pcctl/pcctl_blocks.h"
#include "vizirad/pcctl/pcctl_io_blocks.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "vizirad/pcctl/pcctl_view.h"
#include "vizirad/views/plant/boiler_blocks.h"
#include "vizirad/views/plant/drain_blocks.h"
#include "vizirad/views/plant/drain_meridane.h"
#include "vizirad/views/plant/salat_blocks.h"
#include "vizirad/views/plant/salat_views.h"
#include "vizirad/views/plant/sapflow_view.h"
#include "vizirad/views/plant/water_disinf.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vz {

using namespace demo;

namespace {

// The sap-flow server's view reads the archives its server writes.
constexpr uint8_t kArchivedFamily = 81;
// How often that server adds a record.
constexpr qint64 kArchiveEveryMs = 60000;

} // namespace

struct DemoSite::Site {
    const ViewFamily* family = nullptr;
    uint8_t net = 0;
    QString address;
    QString previous; // the address of the last start, when it was another
    QString file;
    std::unique_ptr<TFPicCtr> view;
    std::vector<SiteCell> cells;
    ClockPlace clock;
    // A view fed by an outside server's archives rather than by a link: the
    // site writes those archives as the server does.
    bool archived = false;
    double archivedAt = 0; // minutes of the site's clock
    // An irrigation mixer's day.
    std::unique_ptr<MixerDay> mixer;
    // What the family's values follow from, moved at each step.
    std::function<void(double minutes)> move;
};

struct DemoSite::Fans {
    fansim::Bus bus;
};

DemoSite::DemoSite(ctlsim::Simulator& sim)
    : sim_(sim)
    , random_(20261214)
{
}

DemoSite::~DemoSite()
{
    if (!countsFile_.isEmpty())
        SaveCounts();
}

QString DemoSite::PortsFile() { return QDir(ExeDir()).filePath(QStringLiteral("Demo.ini")); }

QString DemoSite::File(int i) const { return controllers_.at(size_t(i))->file; }
QString DemoSite::Address(int i) const { return controllers_.at(size_t(i))->address; }
uint8_t DemoSite::Net(int i) const { return controllers_.at(size_t(i))->net; }

namespace {

// Appends the blocks' present records to their archives, as a server that
// measures for a view does.
template <class Which>
void Archive(TFPicCtr& view, Which which)
{
    const TDateTime now = Clock::Now();
    for (TBlock* block : view.Blocks)
        if (which(block)) {
            block->SetValid(true);
            block->DataTime = now;
            SaveBlockToArchive(*block);
        }
}

// How often the weather station hands over its readings.
constexpr qint64 kWeatherEveryMs = 60000;
// The ports the site's controllers were served on, by family, in PortsFile.
constexpr char kPortsSection[] = "Ports";
// The most controllers Vizirad opens ("Maximum controllers" is a byte), and
// the most entries of the controller list its start reads.
constexpr int kMaxControllers = 255;
constexpr int kListedMost = kMaxControllers + 1;
// The type characters of the boiler room and the heat point.
constexpr uint8_t kBoilerRoomType = 61;
constexpr uint8_t kHeatPointType = 93;
constexpr uint8_t kDrain736Type = 91;
constexpr uint8_t kMeridaneType = 120;

// Whether the fixed-layout settings file of a site's controller names
// another variant of its family than the site serves (Id1 or Id2 of the
// same type): a folder of an earlier site then gets the site's controller.
bool NamesAnotherVariant(const TFController& view, const QString& file)
{
    QFile f(QFile::exists(file + QStringLiteral(".bin")) ? file + QStringLiteral(".bin") : file);
    if (f.size() != kCtrFileSize || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(kCtrFileSize);
    if (bytes.size() < ctr::kId + TControllerId::kSize)
        return false;
    const TControllerId kept = TControllerId::FromBytes(
        std::span<const uint8_t, TControllerId::kSize>(reinterpret_cast<const uint8_t*>(bytes.constData()) + ctr::kId,
                                                       TControllerId::kSize));
    return kept.Type == view.Id.Type && (kept.Id1 != view.Id.Id1 || kept.Id2 != view.Id.Id2);
}

Mover Shape(const char* family, TFPicCtr& view, ctlsim::Simulator& sim, const MixerOf& mixerOf,
            const HeatAsked& asked, std::mt19937& random, std::vector<SiteCell>& cells)
{
    FeedFromBoilerRoom(view);
    RunHeatingPumps(view);
    const QLatin1String f(family);
    if (f == QLatin1String("boiler") || f == QLatin1String("boilerIPC")) {
        ShapeBoilerRoom(view, cells);
        return HeatBoilerRoom(view, asked, f == QLatin1String("boiler"), cells);
    }
    if (f == QLatin1String("salat"))
        return ShapeSalat(view, cells);
    if (f == QLatin1String("drain736"))
        return ShapeDrain736(view, sim, mixerOf, cells);
    if (f == QLatin1String("meridane"))
        return ShapeMeridane(view, sim, mixerOf, random, cells);
    if (f == QLatin1String("desinf") || f == QLatin1String("disinfDig"))
        ShapeThermalDisinfector(view, cells);
    if (f == QLatin1String("uvDisinf") || f == QLatin1String("supply852"))
        return ShapeUvDisinfector(view, cells);
    if (f == QLatin1String("climat852U"))
        KeepDefaultStrategy(view);
    if (f == QLatin1String("mixer09"))
        ShapeMixer09(view, cells);
    if (f == QLatin1String("water"))
        ShapeWater(view, cells);
    return {};
}

// A state row of a mixer that the mixer's site fixes: its cell stops moving,
// or moves only inside the span the site names.
void KeepMixerRow(TBlock& state, const MixerStateRow& row, std::mt19937& random, std::vector<SiteCell>& cells)
{
    std::erase_if(cells, [&](const SiteCell& c) { return c.block == &state && c.param == row.param; });
    if (row.high <= row.low || !state.SelectCell(1, row.param))
        return;
    const uint8_t type = Cells().CellType;
    SiteCell c{&state, 1, row.param, type, Course::Wave, (row.low + row.high) / 2, (row.high - row.low) * 0.4,
               std::uniform_real_distribution<double>(0, kTwoPi)(random), row.low, row.high};
    if (PutNumber(state, 1, row.param, c.middle, Picture(type)))
        cells.push_back(c);
}

} // namespace

bool DemoSite::Build(QString* error, const std::function<bool()>& stopAsked)
{
    RegisterViewFamilies();
    ForceDirectories(DataFolderPathNoSlash());
    startedAt_ = SiteMinutes();
    countsFile_ = JoinPath(ExeDir(), QStringLiteral("DemoSite.ini"));
    // Before the PC-hosted controller's view starts its lines.
    if (!ServeModules(error) || !ServeFans(error))
        return false;
    bool pcHosted = false;
    int count = 0;
    // The drains follow the irrigation of the mixer their settings name.
    const MixerOf mixerOf = [this](uint8_t net) -> const MixerDay* {
        for (const auto& site : controllers_)
            if (site->net == net)
                return site->mixer.get();
        return nullptr;
    };
    // The boiler rooms make what the climate controllers' zones give off:
    // the first four zones of each, as Vizirad gathers them. The climate
    // controllers come first: their rows are found once, at the first ask.
    struct HeatRow {
        TBlock* state;
        int row;
        bool m714;
    };
    auto heatRows = std::make_shared<std::optional<std::vector<HeatRow>>>();
    const HeatAsked asked = [this, heatRows](bool heatPoint) {
        if (!*heatRows) {
            heatRows->emplace();
            for (const auto& site : controllers_) {
                const boiler::ClimateModel model = boiler::ClimateModelOf(*site->view);
                TBlock* state = site->view->Blocks.empty() ? nullptr : site->view->Blocks[0];
                if (const int row = state && model != boiler::ClimateModel::Other
                                        ? RowNamed(*state, QStringLiteral("Тепловая мощность"))
                                        : 0)
                    (*heatRows)->push_back({state, row, model == boiler::ClimateModel::M714});
            }
        }
        double sum = 0;
        for (const HeatRow& h : **heatRows)
            for (int zone = 1; (h.m714 || !heatPoint) && zone <= std::min(4, int(h.state->ColCount)); ++zone)
                sum += CellNumber(*h.state, zone, h.row);
        return sum;
    };
    // Every controller keeps its port across starts, so that the operator's
    // own entries for it keep reaching it; one taken meanwhile is served on
    // another, which List gives those entries.
    IniFile ports(PortsFile());
    for (const ViewFamily& f : kViewFamilies) {
        if (stopAsked && stopAsked()) {
            *error = QStringLiteral("stopped");
            return false;
        }
        auto site = std::make_unique<Site>();
        site->family = &f;
        site->net = uint8_t(count + 1);
        std::string why;
        const int kept = ports.ReadInteger(QString::fromLatin1(kPortsSection), QString::fromLatin1(f.name), 0);
        uint16_t port = kept > 0 && kept <= 65535 ? sim_.serveTcp(site->net, uint16_t(kept), "127.0.0.1") : 0;
        if (port == 0)
            port = sim_.serveTcp(site->net, 0, "127.0.0.1", &why);
        if (port == 0) {
            *error = QString::fromStdString(why);
            return false;
        }
        site->address = QStringLiteral("127.0.0.1:%1").arg(port);
        if (kept > 0 && kept != port)
            site->previous = QStringLiteral("127.0.0.1:%1").arg(kept);
        ports.WriteInteger(QString::fromLatin1(kPortsSection), QString::fromLatin1(f.name), port);
        NewControllerInput input;
        input.IdTexts = {QString::number(f.id1), QString::number(f.id2), QStringLiteral("0"),
                         QString::number(f.zones), QString::number(f.type)};
        input.NetNumber = site->net;
        input.IPAddress = site->address;
        input.Name = QString::fromLatin1(f.name);
        site->view = MakeNewController(input);
        if (!site->view) {
            *error = QStringLiteral("no view for type %1").arg(f.type);
            return false;
        }
        const std::optional<QString> file = SettingsFileName(*site->view);
        if (!file) {
            *error = QStringLiteral("no settings file name for %1").arg(input.Name);
            return false;
        }
        site->file = ExtractFileName(*file);
        if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(site->view.get())) {
            WireModules(*pc);
            pcHosted = true;
        }
        site->clock = ClockOf(f.type);
        // The 09 mixer keeps a clock only as a 618 (model bit 7); an older
        // one has other values there.
        if (f.type == 40 && (site->view->Id.Model & 0x80) == 0)
            site->clock = {};
        // Nor does the oldest lettuce controller.
        if (f.type == 73 && SalatGenerationOf(site->view->Id) == SalatGeneration::Oldest)
            site->clock = {};
        site->archived = f.type == kArchivedFamily;
        const bool archived = site->archived;
        auto served = [archived](const TBlock* block) {
            return block && !block->Image().empty() && (block->ReadLen > 0 || archived) && !block->IsAlias();
        };
        // The PC-hosted controller's binding tables are wired above: served
        // as wired, since Vizirad reads them back, and never furnished.
        const TBlock* bindings[2] = {};
        if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(site->view.get())) {
            bindings[0] = pc->InputsBlock;
            bindings[1] = pc->OutputsBlock;
        }
        auto furnished = [&served, bindings](const TBlock* block) {
            return served(block) && block != bindings[0] && block != bindings[1];
        };
        // An alias shows a part of the state block's image under a table
        // of its own: its values are the state block's and move with them.
        for (TBlock* block : site->view->Blocks)
            if (furnished(block) || (block && block->IsAlias() && !block->Image().empty())) {
                Furnish(*block, block->Index == 0 || block->IsAlias(), random_, site->cells);
                MeasureAir37(*block, block->Index == 0, random_, site->cells);
                if (block->Index == 0)
                    SetClock(block->Image(), site->clock, site->view->SwapBytes != 0);
            }
        // A mixer's site irrigates.
        site->mixer = FurnishMixer(*site->view, Clock::Now());
        if (site->mixer)
            for (const MixerStateRow& row : site->mixer->Rows())
                KeepMixerRow(*site->view->Blocks[0], row, random_, site->cells);
        // A UV or 852 disinfector's Id1 is a byte of its configuration.
        for (TBlock* block : site->view->Blocks)
            if (auto* config = dynamic_cast<TDisinfConfig*>(block); config && furnished(block))
                config->PostRead();
        // Saved and answered as furnished: an identity that follows the
        // configuration (a mixer's counts and type, a disinfector's Id1) is
        // the same in the settings, the identity request and every block
        // the program reads.
        if (!QFile::exists(*file) || NamesAnotherVariant(*site->view, *file)) {
            QString written;
            if (!SaveControllerSettings(*site->view, nullptr, written, error))
                return false;
        }
        ctlsim::Controller& controller = sim_.controller(site->net);
        // It names itself as the view it was made for, so that the
        // new-controller dialog finds its model. The boiler room's, the heat
        // point's and the drain gauges' block 1 is their configuration, whose
        // first bytes are rows of its own (a drain's supplying mixer): they
        // answer only the identity request.
        const TControllerId& id = site->view->Id;
        const bool configurationFirst = f.type == kBoilerRoomType || f.type == kHeatPointType ||
                                        f.type == kDrain736Type || f.type == kMeridaneType;
        controller.setIdentity({id.Id1, id.Id2, id.Id3, id.Model, id.Type}, !configurationFirst);
        ClearWarnings(*site->view, random_, site->cells);
        site->move = Shape(f.name, *site->view, sim_, mixerOf, asked, random_, site->cells);
        LeaveGatheredToProgram(*site->view, site->cells);
        if (TBlock* state = site->view->Blocks[0])
            CountByFlow(*state, site->cells);
        // Each value turns at a pace of its own; a counter counts from now.
        for (SiteCell& c : site->cells) {
            if (c.period <= 0)
                c.period = std::uniform_real_distribution<double>(0.7 * kWaveMinutes, 1.8 * kWaveMinutes)(random_);
            c.since = startedAt_;
        }
        for (TBlock* block : site->view->Blocks)
            if (furnished(block)) {
                WireSensors(*block);
                MakeRowsPresent(*block);
            }
        KeepOneFlagOnSharedBytes(*site->view, site->cells);
        Keep(*site);
        RestoreCounts(*site);
        for (TBlock* block : site->view->Blocks)
            if (served(block))
                Serve(controller, *block);
        if (archived)
            Archive(*site->view, served);
        controllers_.push_back(std::move(site));
        ++count;
    }
    // The site's own view of it only writes its settings: Vizirad's view is
    // the one master on the modules' line, and the only one whose tables
    // the line threads fill.
    if (pcHosted) {
        pcctl::StopPortThreads();
        for (const auto& site : controllers_)
            if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(site->view.get())) {
                UnregisterPortBlock(pc->InputsBlock);
                UnregisterPortBlock(pc->OutputsBlock);
            }
    }
    if (!ports.Save()) {
        *error = QStringLiteral("cannot write %1").arg(PortsFile());
        return false;
    }
    weatherAt_ = startedAt_;
    savedAt_ = startedAt_;
    if (!HandOverWeather(startedAt_)) {
        *error = QStringLiteral("cannot write %1").arg(QDir(ExeDir()).filePath(QStringLiteral("WM.txt")));
        return false;
    }
    return true;
}

bool DemoSite::List(const QString& iniFile, QString* error)
{
    IniFile ini(iniFile);
    const QString section = QStringLiteral("Controllers");
    // No more entries than Vizirad's start reads: a damaged count must not
    // keep the demonstration from starting.
    const int listed = std::min(ini.ReadInteger(section, QStringLiteral("CountCtr"), 0), kListedMost);
    if (listed <= 0) {
        for (int i = 0; i < Count(); ++i) {
            ini.WriteString(section, QStringLiteral("Ctr%1").arg(i), File(i));
            ini.WriteString(section, QStringLiteral("Ctr%1IP").arg(i), Address(i));
        }
        ini.WriteInteger(section, QStringLiteral("CountCtr"), Count());
    } else {
        // The site's own entries get this start's addresses, and so does
        // every entry that reached one of its controllers at its address
        // before (a controller the operator added through the dialog).
        std::map<QString, QString> moved;
        for (const auto& site : controllers_)
            if (!site->previous.isEmpty())
                moved[site->previous] = site->address;
        for (int k = 0; k < listed; ++k) {
            const QString file = ini.ReadString(section, QStringLiteral("Ctr%1").arg(k));
            const QString ip = ini.ReadString(section, QStringLiteral("Ctr%1IP").arg(k));
            for (int i = 0; i < Count(); ++i)
                if (file.compare(File(i), Qt::CaseInsensitive) == 0 && !ip.isEmpty() && ip != Address(i))
                    moved.emplace(ip, Address(i));
        }
        for (int k = 0; k < listed; ++k) {
            const QString file = ini.ReadString(section, QStringLiteral("Ctr%1").arg(k));
            const QString key = QStringLiteral("Ctr%1IP").arg(k);
            const auto to = moved.find(ini.ReadString(section, key));
            bool own = false;
            for (int i = 0; i < Count() && !own; ++i)
                if (file.compare(File(i), Qt::CaseInsensitive) == 0) {
                    ini.WriteString(section, key, Address(i));
                    own = true;
                }
            if (!own && to != moved.end())
                ini.WriteString(section, key, to->second);
        }
    }
    if (ini.ReadString(QStringLiteral("Servis"), QStringLiteral("ViziradName")).isEmpty())
        ini.WriteString(QStringLiteral("Servis"), QStringLiteral("ViziradName"), QStringLiteral("Демо"));
    const int room = std::min(std::max(listed, Count()) + 8, kMaxControllers);
    if (ini.ReadInteger(QStringLiteral("Servis"), QStringLiteral("Maximum controllers"), 0) < room)
        ini.WriteInteger(QStringLiteral("Servis"), QStringLiteral("Maximum controllers"), room);
    if (!ini.Save()) {
        *error = QStringLiteral("cannot write %1").arg(iniFile);
        return false;
    }
    return true;
}

void DemoSite::Step() { StepAt(SiteMinutes() - startedAt_); }

void DemoSite::StepAt(double minutes)
{
    const double at = startedAt_ + minutes;
    const double now = SiteMinutes();
    // A clock set back (a test's) starts the hand-overs afresh.
    if (now - weatherAt_ >= kWeatherEveryMs / 60000.0 || now < weatherAt_) {
        weatherAt_ = now;
        HandOverWeather(at); // a failed write is retried at the next hand-over
    }
    MoveModules(at);
    for (const auto& site : controllers_) {
        TBlock* state = site->view->Blocks[0];
        if (!state || state->Image().empty())
            continue;
        ctlsim::Controller& controller = sim_.controller(site->net);
        const std::vector<uint8_t> memory = controller.block(0);
        const std::span<uint8_t> image = state->Image();
        std::copy_n(memory.begin(), std::min(memory.size(), image.size()), image.begin());
        for (SiteCell& c : site->cells) {
            if (c.block != state && !c.block->IsAlias())
                continue;
            if (c.raw >= 0) {
                PutRaw(image, c.raw, ValueAt(c, at));
            } else if (c.course == Course::Today || c.course == Course::Now) {
                Put(*c.block, c.col, c.param, Shown(c));
            } else if (c.course == Course::Counter) {
                const double now = CellNumber(*c.block, c.col, c.param);
                if (c.written >= 0 && now < c.written - 0.5)
                    c.offset += now - c.written;
                if (c.flow > 0) {
                    // What flowed since the last step at the flow the view shows (an hour's).
                    const double rate = std::max(0.0, CellNumber(*c.block, c.col, c.flow));
                    if (c.flowAt >= 0 && at > c.flowAt)
                        c.flowed += rate * (at - c.flowAt) / 60;
                    c.flowAt = at;
                }
                PutNumber(*c.block, c.col, c.param, std::min(c.high, ValueAt(c, at) + c.flowed) + c.offset,
                          Picture(c.type));
                c.written = CellNumber(*c.block, c.col, c.param);
            } else {
                PutNumber(*c.block, c.col, c.param, ValueAt(c, at), Picture(c.type));
            }
        }
        if (site->mixer) {
            const uint8_t index = site->mixer->ArchiveIndex();
            const std::vector<uint8_t> held = controller.block(index);
            std::vector<uint8_t> days = held;
            site->mixer->Move(Clock::Now(), image, days);
            WriteChanges(controller, index, held, days);
        }
        if (site->move)
            site->move(at);
        SetClock(image, site->clock, site->view->SwapBytes != 0);
        WriteChanges(controller, 0, memory, image);
        if (site->archived && (now - site->archivedAt >= kArchiveEveryMs / 60000.0 || now < site->archivedAt)) {
            site->archivedAt = now;
            Archive(*site->view, [state](const TBlock* block) { return block == state; });
        }
    }
    MoveKept(at);
    if (now - savedAt_ >= 1 || now < savedAt_) {
        savedAt_ = now;
        SaveCounts();
    }
}

namespace {

// Where a cell of the site's view is: its block's place among the view's
// blocks, its column and row.
QString CountKey(const TFPicCtr& view, const SiteCell& c)
{
    const auto at = std::find(view.Blocks.begin(), view.Blocks.end(), c.block);
    return QStringLiteral("%1.%2.%3").arg(at - view.Blocks.begin()).arg(c.col).arg(c.param);
}

constexpr const char* kCountsSection = "Site";
constexpr const char* kCountsSaved = "Saved";

} // namespace

bool DemoSite::ServeFans(QString* error)
{
    fans_ = std::make_unique<Fans>();
    // Fans at work: a common task of 60 %, each turning near its speed.
    for (int a = 1; a <= kDemoFans; ++a) {
        fansim::Fan& f = fans_->bus.addFan(uint8_t(a));
        f.setReg(fansim::kRegKeepPwm, fan::PwmTaskRaw(60));
        f.setReg(fansim::kRegPwmLevel, fan::PwmTaskRaw(60));
        // Some 900 /min as Fan shows the speed (its raw units are 64000
        // to 1023 of those).
        f.setReg(fansim::kRegSpeed, uint16_t((900 + 20 * a) * 64000 / 1023));
    }
    std::string why;
    const std::string device = fans_->bus.open(&why);
    if (device.empty()) {
        *error = QStringLiteral("cannot serve the fans: %1").arg(QString::fromStdString(why));
        return false;
    }
    // Their line's COM port opens this start's pseudo-terminal.
    ForceDirectories(QDir(WindowsDir()).absolutePath());
    IniFile map(ComPortMapFile());
    map.WriteString(QString::fromLatin1(kComPortMapSection), QStringLiteral("COM%1").arg(kDemoFanCom),
                    QString::fromStdString(device));
    if (!map.Save()) {
        *error = QStringLiteral("cannot write %1").arg(ComPortMapFile());
        return false;
    }
    // Fan's tables name the fans on line 1 and that line's port; tables the
    // operator keeps stay.
    fan::FanTables tables;
    const QString fanTable = JoinPath(ExeDir(), QString::fromUtf16(fan::kFanTableFile));
    const QString lineTable = JoinPath(ExeDir(), QString::fromUtf16(fan::kLineTableFile));
    if (!QFile::exists(fanTable)) {
        tables.InitFanTable();
        tables.ApplyHeadings();
        tables.SetFanCount(kDemoFans);
        tables.FillFanRows(1, 1, 0);
        if (const GridFileError e = SaveGridFile(tables.MainGrid(), fanTable); !e.ok()) {
            *error = e.message;
            return false;
        }
    }
    if (!QFile::exists(lineTable)) {
        tables.InitLineTable();
        tables.SetLineText(fan::kColComPort, 1, QString::number(kDemoFanCom));
        if (const GridFileError e = SaveGridFile(tables.LineGrid(), lineTable); !e.ok()) {
            *error = e.message;
            return false;
        }
    }
    return true;
}

void DemoSite::RestoreCounts(Site& site)
{
    const IniFile ini(countsFile_);
    const double saved = ini.ReadFloat(QString::fromLatin1(kCountsSection), QString::fromLatin1(kCountsSaved), -1);
    for (SiteCell& c : site.cells) {
        if (c.course != Course::Counter)
            continue;
        const double last = ini.ReadFloat(site.file, CountKey(*site.view, c), -1);
        if (saved < 0 || last < 0)
            continue;
        // It went on counting while the site was off, at its pace; a volume
        // by what flowed meanwhile, at the flow its block shows.
        const double off = std::max(0.0, startedAt_ - saved);
        const double flowed = c.flow > 0 ? std::max(0.0, CellNumber(*c.block, c.col, c.flow)) * off / 60 : 0;
        c.middle = std::min(c.high, std::max(c.low, last + std::floor(c.swing * off) + flowed));
        PutNumber(*c.block, c.col, c.param, c.middle, Picture(c.type));
    }
}

void DemoSite::SaveCounts()
{
    IniFile ini(countsFile_);
    ini.WriteFloat(QString::fromLatin1(kCountsSection), QString::fromLatin1(kCountsSaved), SiteMinutes());
    for (const auto& site : controllers_) {
        ini.EraseSection(site->file);
        for (const SiteCell& c : site->cells)
            if (c.course == Course::Counter)
                ini.WriteFloat(site->file, CountKey(*site->view, c), c.written >= 0 ? c.written : c.middle);
    }
    if (!ini.Save())
        std::fprintf(stderr, "DemoSite: cannot write %s\n", qPrintable(countsFile_));
}

} // namespace vz

// ---- What the site keeps ----

namespace vz {

namespace demo {

// The sun's power on ground square to its rays under a clear sky, W/m2,
// and the least a day gives between sunrise and sunset.
constexpr double kClearSky = 850;
constexpr double kDawnSun = 5;

// Units of the light's power (W/m2, µmol/m2·s); a heat transfer (W/m2·°C)
// or a gauge's W/mV is none.
bool LightUnits(const QString& units)
{
    const QString u = units.trimmed();
    return u == QStringLiteral("Вт/м2") || u == QStringLiteral("W/m2") || u.startsWith(QStringLiteral("мкмоль"));
}

// The share of the sun's power a state row measures now, or as its mean of
// the last minutes: all of it outside, what the glass lets through inside;
// 0 for a row that measures no light. A row measures light by its units
// (the settings that name the sun lie in tables of their own); a row that
// names no units (the PC-hosted controller's, the irrigation mixers') says
// it by its name alone.
double LightShare(const QString& name, const QString& units)
{
    const bool inside = HasAny(name, {"освещ", "Внутрен"});
    // A sensor's correction is no light, whatever its units.
    if (name.startsWith(QStringLiteral("Корректор")))
        return 0;
    if (!units.trimmed().isEmpty())
        return LightUnits(units) ? (inside ? 0.7 : 1) : 0;
    if (HasAny(name, {"Накоплен", "Сегодня", "сутки", "Сумма", "за день", "за цикл", "влия", "при котором",
                      "повышает", "понижает", "уменьш", "увелич", "Коррекц", "Время", "Досвет", "досвет", "если",
                      "Включ"}))
        return 0;
    if (inside)
        return 0.7;
    // "сoлн" with a Latin o is how some tables spell it.
    return HasAny(name, {"солн", "с\x6fлн", "ФАР", "радиац", "света"}) ? 1 : 0;
}

SunSum SunSumOf(const QString& name, const QString& units, double* perUnit)
{
    *perUnit = 1;
    if (HasAny(name, {"при котором", "начина", "влия", "если", "Включ"}))
        return SunSum::None;
    const bool sum = HasAny(name, {"Накоплен", "Сегодня света", "Света за день", "Сумма солн", "сутки"})
                     && (HasAny(name, {"солн", "с\x6fлн", "Солн", "радиац", "свет", "Свет"}));
    const QString u = units.trimmed();
    if (!sum || !(u.isEmpty() || HasAny(u, {"Дж", "J"})))
        return SunSum::None;
    // "*10Дж/см2": a count stands for ten.
    if (u.startsWith(QStringLiteral("*10")))
        *perUnit = 10;
    return HasAny(name, {"за цикл"}) ? SunSum::Cycle : SunSum::Day;
}

constexpr Outside kOutside[] = {
    {"Температура наружная", 0, 0.5, 0, true},
    {"лажность наружная", 70, 5, 2, false},
    {"Скорость ветра", 3.5, 1, 1, false},
    {"Направление ветра", 200, 25, 4, false},
    {"Температура воды прямой", 62, 2, 3, false},
    {"Температура воды обратной", 50, 2, 3, false},
};

const Outside* OutsideRow(const QString& name)
{
    for (const Outside& o : kOutside)
        if (name.endsWith(QString::fromUtf8(o.name)))
            return &o;
    return nullptr;
}

double OutsideAir(TDateTime at, double latitude)
{
    // A year's mean and half its span by the latitude, as the temperate
    // and cold zones have them (57°: about 4 °C, from -8 in winter to 17
    // in summer); the coldest day about 20 January in the north, half a
    // year later in the south.
    const double north = std::clamp(std::abs(latitude), 0.0, 90.0);
    const double mean = 30 - 0.45 * north;
    const double span = 0.22 * north;
    const double season = std::cos(kTwoPi * (DayOfTheYear(at) - 20) / 365.25);
    const double winter = latitude >= 0 ? season : -season;
    // The day: coldest about 3 o'clock, warmest about 15.
    const double hour = (at - std::floor(at)) * 24;
    return mean - span * winter + 4 * std::cos(kTwoPi * (hour - 15) / 24);
}

namespace {

// The site's latitude, as the program's settings give it (read once a day).
double SiteLatitude(TDateTime at)
{
    static TDateTime readOn = -1;
    static double latitude = SiteSettings{}.Latitude;
    if (DateOf(at) != readOn) {
        readOn = DateOf(at);
        latitude = ReadSiteSettings(IniFile(JoinPath(ExeDir(), QStringLiteral("Vizirad.ini")))).Latitude;
    }
    return latitude;
}

} // namespace

// The outside weather at `minutes` of the site's clock.
double OutsideAt(const Outside& o, double minutes)
{
    const double wave = o.swing * Wave(minutes, o.phase, 4 * kWaveMinutes);
    if (!o.air)
        return o.middle + wave;
    const TDateTime at = minutes / kMinsPerDay;
    return OutsideAir(at, SiteLatitude(at)) + wave;
}

double NoonSun(TDateTime date, double latitude)
{
    // The sun's declination over the year (lowest at the December
    // solstice) and its height at noon at that latitude.
    constexpr double kTilt = 23.44;
    const double declination = -kTilt * std::cos(kTwoPi * (DayOfTheYear(date) + 10) / 365.25);
    const double height = 90 - std::abs(std::clamp(latitude, -90.0, 90.0) - declination);
    return height <= 0 ? 0 : kClearSky * std::sin(height * kTwoPi / 360);
}

// The sunrise, sunset and noon of `date` at the program's site.
void SunDay::For(TDateTime date)
{
    sunDay = DateOf(date);
    const IniFile ini(JoinPath(ExeDir(), QStringLiteral("Vizirad.ini")));
    const SiteSettings site = ReadSiteSettings(ini);
    const SunEvents sun = SunRiseSetFor(sunDay, site);
    sunrise = sun.Rise ? (*sun.Rise - std::floor(*sun.Rise)) * 1440 : 6 * 60;
    sunset = sun.Set ? (*sun.Set - std::floor(*sun.Set)) * 1440 : 18 * 60;
    noon = NoonSun(sunDay, site.Latitude);
}

// Today's sunrise and sunset at the program's site; the minute of the
// day now.
double SunDay::Today()
{
    const TDateTime now = Clock::Now();
    if (DateOf(now) != sunDay)
        For(now);
    return (now - std::floor(now)) * 1440;
}

double DaySun(TDateTime date)
{
    SunDay day;
    day.For(date);
    return day.SumTo(kMinsPerDay);
}

// The sun's power now at the program's site: none before sunrise and
// after sunset, a half wave over the day between them.
double SunDay::Sun()
{
    const double m = Today();
    if (sunset <= sunrise || m < sunrise || m >= sunset)
        return 0;
    return std::max(kDawnSun, noon * std::sin(kTwoPi / 2 * (m - sunrise) / (sunset - sunrise)));
}

// The sun summed from midnight to minute `m` of today, J/cm2.
double SunDay::SumTo(double m) const
{
    if (sunset <= sunrise || m <= sunrise)
        return 0;
    const double day = sunset - sunrise;
    const double x = std::min(m, sunset) - sunrise;
    return noon * day * 60 / (kTwoPi / 2) * (1 - std::cos(kTwoPi / 2 * x / day)) / 10000;
}

// The sun summed over the day so far, or since the hour's cycle began.
double SunDay::Sum(SunSum what)
{
    const double m = Today();
    return what == SunSum::Cycle ? SumTo(m) - SumTo(std::floor(m / 60) * 60) : SumTo(m);
}

} // namespace demo

struct DemoSite::Kept {
    struct Moving {
        Site* site;
        std::vector<KeptCell> cells;
    };
    std::vector<Moving> moving;
    // Sensors of the PC-hosted controller's input modules that measure the
    // sun or the outside weather.
    std::vector<ModuleChannel> channels;
    SunDay sun;
};

void DemoSite::Keep(Site& site)
{
    if (!kept_)
        kept_ = std::make_unique<Kept>();
    Kept& kept = *kept_;
    TFPicCtr& view = *site.view;
    TBlock* state = view.Blocks.empty() ? nullptr : view.Blocks[0];
    if (!state || state->Image().empty())
        return;
    std::vector<KeptCell> moving;
    const auto sun = [&kept](double) { return kept.sun.Sun(); };

    // One meaning for each byte of the state image. The mixers are another
    // matter: their tables are being furnished on their own.
    if (site.family->type != 21 && site.family->type != 25)
        LeaveOverlapsOff(*state, site.cells);

    // Heating circuits carry warm water: what they measure, hold and are
    // limited to is a water temperature, whatever span their unit alone
    // would give. The water they hold and measure is as warm as the zone's
    // heat loss asks: the colder and darker outside, the warmer.
    const Outside* air = OutsideRow(QStringLiteral("Температура наружная"));
    for (auto it = site.cells.begin(); it != site.cells.end();) {
        SiteCell& c = *it;
        const TParamDef* def = c.block == state ? state->ParamDef(c.param) : nullptr;
        if (!def || c.raw >= 0 || c.course != Course::Wave || !def->Unit.contains(QStringLiteral("°C"))
            || !(def->Name.startsWith(QStringLiteral("Контур")) || def->Name.contains(QStringLiteral("Вода прямая")))) {
            ++it;
            continue;
        }
        const bool limit = HasAny(def->Name, {"Максимум", "Минимум", "Оптимум"});
        const double middle = HasAny(def->Name, {"Максимум"}) ? 80 : HasAny(def->Name, {"Минимум"}) ? 35
                              : HasAny(def->Name, {"Оптимум"}) ? 50 : 55;
        c.middle = middle + (c.middle - (c.low + c.high) / 2) / std::max(1.0, c.high - c.low) * 4;
        c.swing = limit ? 0 : 1.5;
        c.low = middle - 6;
        c.high = middle + 6;
        PutNumber(*state, c.col, c.param, c.middle, Picture(c.type));
        if (limit || !air) {
            ++it;
            continue;
        }
        moving.push_back({state, c.col, c.param, Picture(c.type),
                          [air, &kept, phase = c.phase, period = c.period](double minutes) {
                              return CircuitWaterAt(OutsideAt(*air, minutes), kept.sun.Sun())
                                     + 1.5 * Wave(minutes, phase, period > 0 ? period : kWaveMinutes);
                          }});
        it = site.cells.erase(it);
    }

    // What a regulator adds to a setpoint is a correction of a degree or
    // two, not a temperature.
    for (SiteCell& c : site.cells) {
        const TParamDef* def = c.block == state ? state->ParamDef(c.param) : nullptr;
        if (!def || c.raw >= 0 || c.course != Course::Wave || !def->Unit.contains(QStringLiteral("°C"))
            || !HasAny(def->Name, {"изменяет на", "повышает на", "понижает на", "изменить теплоноситель на"}))
            continue;
        c.middle = 0.8;
        c.swing = 0.3;
        c.low = 0;
        c.high = 2;
        PutNumber(*state, c.col, c.param, c.middle, Picture(c.type));
    }

    // A climate controller's vents, screens, CO2 dosing and heating follow
    // the weather and the sun.
    RunMechanisms(*state, kept.sun, site.cells, moving);

    // The sun follows the day wherever a controller measures it, the light
    // inside the greenhouse with it, and what sums the sun sums it from
    // sunrise; the outside weather is one for every controller of the site
    // (the weather view keeps whichever came last).
    for (auto it = site.cells.begin(); it != site.cells.end();) {
        if (it->block != state || it->raw >= 0 || it->course != Course::Wave) {
            ++it;
            continue;
        }
        const auto [name, units] = RowWords(*state, it->col, it->param);
        const Outside* outside = OutsideRow(name);
        const double light = LightShare(name, units);
        double perUnit = 1;
        const SunSum sum = SunSumOf(name, units, &perUnit);
        if (outside)
            moving.push_back({state, it->col, it->param, Picture(it->type),
                              [outside](double minutes) { return OutsideAt(*outside, minutes); }});
        else if (light > 0)
            moving.push_back({state, it->col, it->param, Picture(it->type),
                              [&kept, light](double) { return kept.sun.Sun() * light; }});
        else if (sum != SunSum::None)
            moving.push_back({state, it->col, it->param, Picture(it->type),
                              [&kept, sum, perUnit](double) { return std::floor(kept.sun.Sum(sum) / perUnit); }});
        else {
            ++it;
            continue;
        }
        it = site.cells.erase(it);
    }
    // The irrigation mixers measure it in the word at 1 of their state,
    // which no row of theirs shows: they publish it from there. Their day's
    // record sums it.
    if (site.family->type == 21 || site.family->type == 25)
        moving.push_back({state, 0, 0, QString(), sun, 1});
    if (site.mixer)
        site.mixer->SumSunBy([&kept](double minute) {
            kept.sun.Today();
            return kept.sun.SumTo(minute);
        });

    if (auto* pc = dynamic_cast<pcctl::TFClimat857*>(&view))
        KeepPcHosted(*pc, *state, kept.sun, kept.channels, modules_ ? &modules_->inputs : nullptr);
    if (auto* f = dynamic_cast<TForm276*>(&view))
        Keep276(*f, *state, kept.sun, random_, site.cells, moving);
    if (auto* k = dynamic_cast<TFServerK*>(&view))
        KeepSapFlow(*k, *state, kept.sun, random_, site.cells, moving);

    ApplyKept(moving, SiteMinutes());
    if (!kept.channels.empty())
        MoveKept(SiteMinutes());
    if (!moving.empty())
        kept.moving.push_back({&site, std::move(moving)});
}

void DemoSite::MoveKept(double minutes)
{
    if (!kept_)
        return;
    for (const ModuleChannel& c : kept_->channels) {
        if (!modules_ || c.t2 == c.t1)
            continue;
        const double mv = c.u1 + (c.value(minutes) - c.t1) * (c.u2 - c.u1) / (c.t2 - c.t1);
        modules_->sim.SetChannelValue(pcctl::kInputBase + c.address, c.channel,
                                      int16_t(std::clamp(std::lround(mv), -32768L, 32767L)));
    }
    for (const Kept::Moving& m : kept_->moving) {
        TBlock* state = m.site->view->Blocks[0];
        ctlsim::Controller& controller = sim_.controller(m.site->net);
        const std::vector<uint8_t> memory = controller.block(0);
        const std::span<uint8_t> image = state->Image();
        std::copy_n(memory.begin(), std::min(memory.size(), image.size()), image.begin());
        ApplyKept(m.cells, minutes);
        WriteChanges(controller, 0, memory, image);
    }
}

} // namespace vz
