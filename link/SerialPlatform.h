#pragma once

#include <string>

class QSerialPort;

// The steps of opening and sending that differ between Linux and Windows, one file per system.
namespace seriallink::detail {

// The path to hand to QSerialPort: links resolved, so that its lock file is named after the
// real device and two links to one device cannot both be opened.
std::string openablePath(const std::string &devicePath);

// True when the system refuses this user the device outright, as opposed to it being busy.
bool accessDenied(const std::string &devicePath);

// Bytes the driver holds that have not gone out on the line yet; -1 when that cannot be told
// because the device failed.
long pendingOutputBytes(QSerialPort &port);

} // namespace seriallink::detail
