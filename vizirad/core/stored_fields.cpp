/*
 * Keeps a per-thread chain of recorders: a constructor saves the current one and its destructor
 * restores it, so recorders must die in reverse order.
 */
#include "vizirad/core/stored_fields.h"

namespace vz {

namespace {
thread_local StoredFieldRecorder* gRecorder = nullptr;
} // namespace

StoredFieldRecorder::StoredFieldRecorder() : outer_(gRecorder) { gRecorder = this; }

StoredFieldRecorder::~StoredFieldRecorder() { gRecorder = outer_; }

void NoteStoredField(const uint8_t* at, size_t size, uint8_t bits)
{
    if (gRecorder && at && size > 0 && bits != 0)
        gRecorder->fields_.push_back({at, size, bits});
}

} // namespace vz
