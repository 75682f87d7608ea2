#include "vizirad/core/message_table.h"

#include <array>

namespace vz {

namespace {

// Until the whole table is entered, only the entries the rule language needs
// are filled.
const char* const kDefaults[kMessageCount] = {};

struct Table {
    std::array<QString, kMessageCount> entries;
    Table() { reset(); }
    void reset()
    {
        for (int k = 0; k < kMessageCount; ++k)
            entries[k] = QString::fromUtf8(DefaultMessageUtf8(k));
    }
};

Table& table()
{
    static Table t;
    return t;
}

const QString kEmpty;

} // namespace

const char* DefaultMessageUtf8(int k)
{
    if (k < 0 || k >= kMessageCount)
        return "";
    switch (k) {
    case 331: return "И.";
    case 332: return "ИЛИ";
    case 333: return "НЕ";
    case 540: return "Ошибок не найдено";
    case 541: return "недопустимый символ";
    case 542: return "неизвестная функция";
    case 543: return "неверно записанное число";
    case 544: return "пропущен оператор";
    case 545: return "утеряны скобки";
    case 546: return "пропущено число";
    case 547: return "неверная структура";
    case 548: return "недопустимо в функции";
    default: break;
    }
    return kDefaults[k] ? kDefaults[k] : "";
}

const QString& Msg(int k)
{
    if (k < 0 || k >= kMessageCount)
        return kEmpty;
    return table().entries[k];
}

const QString& MsgNumbered(int n) { return Msg(n - 1); }

void SetMsg(int k, const QString& text)
{
    if (k < 0 || k >= kMessageCount)
        return;
    table().entries[k] = text.left(kMessageMaxLength);
}

void ResetMessageTable() { table().reset(); }

} // namespace vz
