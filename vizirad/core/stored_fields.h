#pragma once
// Which bytes a parse of a cell stores into. The codec reports every field
// it stores a parsed value into, whatever block class laid the cell out, to
// the recorder alive on the calling thread: the table editor learns from it
// which bytes (and, for a row that is one bit of a byte, which bit) hold a
// value the operator typed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vz {

struct StoredField {
    const uint8_t* at = nullptr; // the field's first byte
    size_t size = 0;             // its bytes
    uint8_t bits = 0xFF;         // the bits of each of them the value takes
};

// Collects the fields stored into while it lives; a recorder made inside
// another's life collects alone, and the outer one goes on after it.
class StoredFieldRecorder {
public:
    StoredFieldRecorder();
    ~StoredFieldRecorder();
    StoredFieldRecorder(const StoredFieldRecorder&) = delete;
    StoredFieldRecorder& operator=(const StoredFieldRecorder&) = delete;

    const std::vector<StoredField>& Fields() const { return fields_; }

private:
    friend void NoteStoredField(const uint8_t* at, size_t size, uint8_t bits);
    std::vector<StoredField> fields_;
    StoredFieldRecorder* outer_ = nullptr;
};

// A parsed value was stored into `size` bytes from `at` (the `bits` of
// each); nothing happens without a recorder.
void NoteStoredField(const uint8_t* at, size_t size, uint8_t bits = 0xFF);

} // namespace vz
