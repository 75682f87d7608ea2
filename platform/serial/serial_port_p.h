// Internals of serial_port.cpp that the tests check.
#pragma once

#include "platform/serial/serial_port.h"

#include <QString>

namespace vz::serial_impl {

// What a failed system call means for the port. While opening, EIO and
// ENXIO mean the device is not there; later they mean it went away.
SerialError ErrorFromErrno(int err, bool opening);

// The text shown for an error of the device (a path).
QString ErrorTextFor(SerialError error, const QString& device, int err);

// Where a port name leads: the device path, or why it leads nowhere.
// `mapFile` is the COM-name map to consult ("" for none).
struct PortTarget {
    QString device;
    QString error;  // set when device is empty
};
PortTarget ResolvePortName(const QString& portName, const QString& mapFile);

// The termios speed constant of a rate; 0 for a rate termios has none for.
unsigned SpeedFor(int baud);

}  // namespace vz::serial_impl
