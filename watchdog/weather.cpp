/*
 * Turns the input reports of a USB weather station into stored sensor values, shows them in a grid
 * and hands the fresh ones over in an INI file. DeviceData joins report bytes in Frame until the
 * length held in the frame's second byte is reached; Decode then scales the fields and passes them
 * to SetSensorValue, which stamps the time. MeteoTick, called separately, writes the file from
 * those values. IdleTicks links the two paths: a complete frame sets it to 0, and the next file
 * tick then writes. No lock guards this shared state, so the calls must not overlap.
 */
#include "watchdog/weather.h"

#include "platform/ini/ini_file.h"
#include "platform/text/format.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace vz::wardel {

// The order must follow the row enum from kTOut on, since every lookup here takes entry row - 1. A
// divisor of 100 means the value is stored in hundredths: 2150 shows as 21.5.
const std::array<SensorRow, kSensorCount> kSensorRows = {{
    {u"T_OUT", u"Температура наружняя", 100, u"C"},
    {u"RH_OUT", u"Влажность наружняя", 100, u"%"},
    {u"T_IN", u"Температура внутри", 100, u"C"},
    {u"RH_IN", u"Влажность внутри", 100, u"%"},
    {u"W_DIR", u"Направление ветра", 1, u"°"},
    {u"W_VEL", u"Скорость ветра", 100, u"m/s"},
    {u"W_AVG", u"Средний ветер", 100, u"m/s"},
    {u"W_CHILL", u"Охлаждение", 100, u"C"},
    {u"RAIN", u"Дождь", 100, u"мм"},
    {u"RAIND", u"Дождь за сутки", 100, u"мм"},
    {u"PRESS", u"Давление", 1, u"мм.рт.ст"},
    {u"FCAST", u"Прогноз", 1, u""},
    {u"UVI", u"УФ излучение", 1, u""},
}};

namespace {

constexpr int kHeadingRows = 1;

// Frame bytes a decoder reads: a shorter frame is not decoded.
int BytesNeeded(uint8_t type)
{
    // Each count is the highest B index Decode reads for that type, plus one; a new field there
    // may need a higher count here. 0 makes Decode ignore the type.
    switch (type) {
    case kFrameTempHum: return 11;   // up to B10
    case kFrameWind: return 13;      // up to B12
    case kFrameRain: return 13;      // up to B12
    case kFramePressure: return 9;   // up to B8
    default: return 0;
    }
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

}  // namespace

QByteArray ReportFromText(const QString& text, int length)
{
    // Starts as all zeros, so stopping early or skipping a bad pair leaves 0 there.
    // "00,20,00,08,01" with length 8 gives 00 20 00 08 01 00 00 00. The separator itself is not
    // checked.
    QByteArray report(std::max(0, length), '\0');
    for (int i = 0; i < report.size(); ++i) {
        const qsizetype at = qsizetype(i) * 3;
        if (at + 1 >= text.size())
            break;
        const int hi = HexDigit(text[at]);
        const int lo = HexDigit(text[at + 1]);
        if (hi >= 0 && lo >= 0)
            report[i] = char(hi * 16 + lo);
    }
    return report;
}

WeatherStation::WeatherStation()
{
    grid_.SetSize(4, kHeadingRows + kSensorCount);
    grid_.SetFixedRows(kHeadingRows);
}

void WeatherStation::FillGrid()
{
    GridUpdate batch(grid_);
    grid_.SetText(kColName, 1, QStringLiteral("Name"));
    grid_.SetText(kColValue, 1, QStringLiteral("Value"));
    grid_.SetText(kColDate, 1, QStringLiteral("Date"));
    grid_.SetColWidth(kColTick, 22);
    grid_.SetColWidth(kColName, 189);
    grid_.SetColWidth(kColValue, 110);
    grid_.SetColWidth(kColDate, 112);
    grid_.SetColControl(kColTick, GridControl::Check);
    // The heading cell lies in the check column too, so its box is taken away again.
    grid_.SetCellControl(kColTick, 1, GridControl::None);
    grid_.SetColReadOnly(kColName, true);
    grid_.SetColReadOnly(kColValue, true);
    grid_.SetColReadOnly(kColDate, true);
    for (int row = 1; row <= kSensorCount; ++row) {
        grid_.SetText(kColName, row + kHeadingRows, QString::fromUtf16(kSensorRows[size_t(row - 1)].name));
        SetTicked(row, true);
    }
}

bool WeatherStation::Ticked(int row) const { return grid_.Checked(kColTick, row + kHeadingRows); }

void WeatherStation::SetTicked(int row, bool on)
{
    grid_.SetText(kColTick, row + kHeadingRows, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString WeatherStation::ValueText(int row) const { return grid_.Text(kColValue, row + kHeadingRows); }

QString WeatherStation::DateText(int row) const { return grid_.Text(kColDate, row + kHeadingRows); }

void WeatherStation::DeviceData(const uint8_t* report, size_t size)
{
    // Without a count byte there is nothing to read, and the size - 1 below relies on at least one
    // byte.
    if (size < 1)
        return;
    // The count byte never takes more than the report holds.
    const int n = std::min<int>(report[0], int(size) - 1);
    const uint8_t* stream = report + 1;
    // The type is tested only between frames; inside a frame the first stream byte is ordinary
    // data and may hold anything.
    if (FramePos == 0 && (n < 1 || stream[0] < kFirstFrameType || stream[0] > kLastFrameType))
        return;  // no frame begins here
    if (FramePos + n > kFrameBufferSize) {
        // A frame longer than the buffer can only be damaged: start over.
        FramePos = 0;
        ++FramesDropped;
        return;
    }
    std::memcpy(Frame.data() + FramePos, stream, size_t(n));
    FramePos += n;
    if (FramePos < 2)
        return;
    // The length includes the type and length bytes. For a frame of 11, a report of 7 bytes waits
    // here and one of 4 completes it. Bytes beyond the length are discarded, as the next frame
    // must begin with a new report.
    const int declared = Frame[1];
    if (FramePos < declared)
        return;
    FramePos = 0;
    Frame[1] = 2;
    IdleTicks = 0;
    ++FramesComplete;
    Decode(declared);
}

void WeatherStation::Decode(int declaredLength)
{
    const uint8_t type = Frame[0];
    const int needed = BytesNeeded(type);
    if (needed == 0)
        return;  // a frame type that carries nothing shown here
    if (declaredLength < needed) {
        // Its values would come from an earlier frame's bytes.
        ++FramesDropped;
        return;
    }
    const auto B = [this](int k) { return int(Frame[size_t(k)]); };
    switch (type) {
    case kFrameTempHum: {
        // Any nonzero low nibble goes to the one outdoor pair of rows; only 0 means indoors.
        const bool outdoor = (B(7) & 0x0F) != 0;
        // Twelve bits of tenths become hundredths: B8 = 215 with a zero low nibble in B9 gives
        // 2150, shown as 21.5.
        SetSensorValue(outdoor ? kTOut : kTIn, ((B(9) & 0x0F) * 256 + B(8)) * 10);
        SetSensorValue(outdoor ? kRhOut : kRhIn, B(10) * 100);
        break;
    }
    case kFrameWind:
        // Sixteen directions of 22.5 degrees, in integer arithmetic that drops the half: 3 gives
        // 67, 15 gives 337.
        SetSensorValue(kWDir, (B(7) & 0x0F) * 225 / 10);
        // B10 is shared: its low nibble tops this value, its high nibble ends the average below.
        // B9 = 0x2C, B10 = 0x51, B11 = 0x02 give 300 * 10 = 3000 (30 m/s) and 37 * 10 = 370 (3.7
        // m/s).
        SetSensorValue(kWVel, ((B(10) & 0x0F) * 256 + B(9)) * 10);
        SetSensorValue(kWAvg, (B(11) * 16 + B(10) / 16) * 10);
        SetSensorValue(kWChill, (B(12) - 32) * 18 / 10);
        break;
    case kFrameRain:
        // Hundredths of an inch become hundredths of a millimetre: 100 gives 2540, shown as 25.4.
        SetSensorValue(kRain, (B(8) * 256 + B(7)) * 254 / 10);
        SetSensorValue(kRainD, (B(12) * 256 + B(11)) * 254 / 10);
        break;
    case kFramePressure:
        // Hectopascals become whole millimetres of mercury, rounded down: B7 = 0xF5 and B8 = 0x33
        // make 1013, stored as 759. The high nibble of B8 is the forecast, here 3.
        SetSensorValue(kPress, ((B(8) & 0x0F) * 256 + B(7)) * 1000 / 1333);
        SetSensorValue(kFcast, B(8) / 16);
        break;
    default:
        break;
    }
}

void WeatherStation::SetSensorValue(int row, int32_t value)
{
    if (row < 1 || row > kSensorCount)
        return;
    const TDateTime now = Clock::Now();
    // Stored before the visibility and tick tests, so a hidden window or a cleared box does not
    // lose the value; a box ticked later can still hand it over while it is fresh.
    SensorValues[size_t(row - 1)] = value;
    SensorTimes[size_t(row - 1)] = now;
    if (!WindowVisible)
        return;
    const SensorRow& def = kSensorRows[size_t(row - 1)];
    GridUpdate batch(grid_);
    if (Ticked(row)) {
        grid_.SetText(kColValue, row + kHeadingRows,
                      FormatFloat("0.#", double(value) / def.divisor) + QStringLiteral(" ") +
                          QString::fromUtf16(def.unit));
        grid_.SetText(kColDate, row + kHeadingRows, DateTimeToStr(now));
    } else {
        grid_.SetText(kColValue, row + kHeadingRows, QStringLiteral("-"));
        grid_.SetText(kColDate, row + kHeadingRows, QStringLiteral("-"));
    }
}

WeatherStation::FileAction WeatherStation::MeteoTick(const QString& path, QString* error)
{
    if (error)
        error->clear();
    ++MeteoTicks;
    if (MeteoTicks % 2 != 0)
        return FileAction::Skipped;
    // Above 0 means no frame has completed since the last write attempt. That attempt left 1, so
    // nine idle file ticks bring it to 10 and the delete; the next makes it 11, where it stays and
    // the delete is not tried again.
    if (IdleTicks > 0) {
        if (IdleTicks < kIdleTicksToDelete + 1)  // counts on once past the delete, then rests
            ++IdleTicks;
        if (IdleTicks == kIdleTicksToDelete && QFile::exists(path)) {
            QFile::remove(path);
            return FileAction::Deleted;
        }
        return FileAction::Idle;
    }
    // Set before the write, so a failed write also waits for the next complete frame. As the count
    // starts at 0, the first file tick writes even when no frame has come yet.
    IdleTicks = 1;
    return WriteHandOver(path, error) ? FileAction::Written : FileAction::Failed;
}

bool WeatherStation::WriteHandOver(const QString& path, QString* error)
{
    IniFile ini(path);
    // Leaving before Save keeps a file that could not be read from being replaced by one holding
    // only this pass's values.
    if (!ini.ReadError().isEmpty()) {
        if (error)
            *error = ini.ReadError();
        return false;
    }
    ini.WriteString(QStringLiteral("WEATHER"), QStringLiteral("Name"), QString::fromUtf16(kStationName));
    // Times count in days, so the 5 minutes are subtracted as a fraction of a day.
    const TDateTime oldest = Clock::Now() - kFreshDays;
    for (int row = 1; row <= kSensorCount; ++row) {
        const TDateTime t = SensorTimes[size_t(row - 1)];
        if (t < oldest || !Ticked(row))
            continue;
        const QString key = QString::fromUtf16(kSensorRows[size_t(row - 1)].key);
        ini.WriteInteger(key, QStringLiteral("Val"), SensorValues[size_t(row - 1)]);
        ini.WriteString(key, QStringLiteral("Time"), DateTimeToStr(t));
    }
    if (!ini.Save()) {
        if (error)
            *error = ini.ErrorString();
        return false;
    }
    return true;
}

}  // namespace vz::wardel
