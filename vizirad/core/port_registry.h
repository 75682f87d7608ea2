#pragma once
// The registry of blocks served by the RS485 input/output line threads of
// the PC-hosted climate controller. The inputs and outputs blocks register
// as they are created; a block leaves (its entry becomes empty) when it is
// destroyed, before its buffers go. A new block takes the first empty entry;
// empty entries at the end are dropped from the count. Entries never move,
// so the line threads can walk indexes 0..PortBlockCount() - 1 and skip the
// empty ones.
//
// All access is under one lock, so the line threads may read the registry
// while the main thread changes it. A pointer read here may only be used
// in the main thread (where blocks are destroyed), inside the synchronous
// hand-over of the line thread.
#include <cstdint>

class QWidget;

namespace vz {

class TBlock;

inline constexpr int kMaxPortBlocks = 31;

// Stores the block in the first empty entry, else in the next one; false
// (and nothing stored) when all kMaxPortBlocks entries hold blocks.
bool RegisterPortBlock(TBlock* block);

// Empties every entry that holds the block; the count ends after the last
// entry that still holds one. A block that is not registered changes nothing.
void UnregisterPortBlock(const TBlock* block);

// Entries up to the last one that holds a block, empty ones between included.
int PortBlockCount();

// The block of entry index; nullptr for an empty entry or an index outside
// 0..PortBlockCount() - 1.
TBlock* PortBlock(int index);

// Forgets every entry (tests).
void ClearPortRegistry();

// The input/output module status window of the PC-hosted controller;
// nullptr until that controller has created it (and again once it is gone).
// Main thread only.
QWidget* PortStatusWindow();
void SetPortStatusWindow(QWidget* window);
// Brings an existing status window in front of the operator (the
// command "Состояние обмена"); does nothing without one.
void ShowPortStatus();

} // namespace vz
