#pragma once
// The words the boiler room's and the heat point's enumerations show, value
// by value from 0, written out as the operator reads them; and the rows and
// columns that show each list. Shared by the boiler views' tests and the
// whole-program tests of the lists the table editor offers.
#include <QString>
#include <QStringList>

#include <vector>

namespace vz::boiler::words {

// A boiler's, heating group's or generator set's status.
inline const QStringList kStatus = {"Откл", "Запуск", "Включен", "Подг. откл", "Авария датчика", "Внешняя авария",
                                    "Мин. температура", "Нет запуска", "Макс. температура", "Мин. нагрузка",
                                    "Ручное управление"};
// A lighting group's status.
inline const QStringList kLightStatus = {"Откл", "Включение", "Работа", "Отключение", "Нехватка мощности",
                                         "Газовый", "Теплообменник", "Смеситель", "Утилизатор"};
inline const QStringList kSystem = {"Норма", "Резерв", ".", ".", "Датчики пр/обр темп", "Авария насосов",
                                    "Бак закрыт по утечке", "Пониженная Т подачи", "ПОЖАР"};
inline const QStringList kTank = {"Норма", ".", ".", ".", "Возможно замерзание", "Полное охлаждение",
                                  "Полный нагрев", "Датчики неисправны", "Подпитка (утечка)"};
inline const QStringList kGroupMode = {"авто", "откл", "макс БАГВ", "утил ГПУ"};
inline const QStringList kBoilerProgramMode = {"Авто", "Работа", "Не работ", "Не подхват"};
inline const QStringList kWorkMode = {"Авто", "Работа", "Не работ"};
inline const QStringList kLightMode = {"Откл", "Авто", "Минимум"};
inline const QStringList kTakeFilling = {"Не подхват", "Меньше", "Больше", "Всегда"};
inline const QStringList kBoilerKind = {"Газовый", "Теплообменник", "Смеситель", "Утилизатор", "Резерв", "Авто"};
inline const QStringList kOutputKind = {"Закр/Откр", "ШИМ", "Напряжение", "Откл", "Запуск"};
inline const QStringList kSensorRange = {"Аналог(мВ)", "Аналог(В)", "ЛКДМ-852", "Резерв1",
                                         "Резерв2",    "Резерв3",   "Резерв4"};
inline const QStringList kOffOn = {"откл", "вкл"};
inline const QStringList kAutoManual = {"авто", "ручн"};
inline const QStringList kNoYes = {"Нет", "Да"};

// Rows first..last (every step-th) of the block of that short name show
// the words; col 0: every column of the row, else that column only.
struct Rows {
    const char* block;
    int first;
    int last;
    int step;
    int col;
    const QStringList* words;
};

inline const std::vector<Rows>& Table()
{
    static const std::vector<Rows> rows = {
        {"Котлы", 1, 1, 1, 0, &kStatus},
        {"Котлы", 7, 7, 1, 0, &kWorkMode},
        {"Теплогруппы", 1, 1, 1, 0, &kStatus},
        {"Теплогруппы", 7, 7, 1, 0, &kGroupMode},
        {"Теплогруппы", 9, 9, 1, 0, &kOffOn},
        {"Теплогруппы", 10, 11, 1, 0, &kNoYes},
        {"ГПУ", 1, 1, 1, 0, &kStatus},
        {"ГПУ", 2, 2, 1, 0, &kWorkMode},
        {"Электрогруппы", 1, 1, 1, 0, &kLightStatus},
        {"Электрогруппы", 2, 2, 1, 0, &kLightMode},
        {"Щиты", 1, 1, 1, 0, &kOffOn},
        {"Общие", 1, 1, 1, 0, &kSystem},
        {"Общие", 3, 3, 1, 0, &kTank},
        {"Аварии", 1, 1, 1, 0, &kSystem},
        {"Аварии", 2, 2, 1, 0, &kTank},
        {"Аварии", 3, 3, 1, 0, &kStatus},
        {"Аварии", 5, 30, 1, 0, &kStatus},
        {"Аварии", 31, 50, 1, 0, &kLightStatus},
        {"Конфигурация", 412, 427, 1, 0, &kNoYes},
        // Inputs and outputs: a mechanism's mode and its state, then the
        // single outputs and inputs.
        {"Ввод-вывод", 1, 565, 2, 0, &kAutoManual},
        {"Ввод-вывод", 124, 566, 2, 0, &kOffOn},
        {"Ввод-вывод", 567, 586, 1, 0, &kOffOn},
        {"Ввод-вывод", 587, 650, 1, 0, &kNoYes},
        {"Ввод-вывод", 651, 653, 1, 0, &kOffOn},
        {"Ввод-вывод", 654, 658, 1, 0, &kNoYes},
        {"Регуляторы", 1, 67, 1, 4, &kOutputKind},
        {"Калибровки", 1, 122, 1, 2, &kSensorRange},
        {"Задание котельной", 6, 6, 1, 0, &kTakeFilling},
        {"Задание котельной", 8, 26, 2, 0, &kGroupMode},
        {"Задание котельной", 27, 32, 1, 0, &kBoilerProgramMode},
        {"Задание", 6, 6, 1, 0, &kTakeFilling},
        {"Задание", 8, 26, 2, 0, &kGroupMode},
        {"Задание", 27, 32, 1, 0, &kBoilerProgramMode},
        {"Задание света", 7, 7, 1, 0, &kLightMode},
        {"План котлов", 6, 6, 1, 0, &kBoilerKind},
        {"План ГПУ", 4, 4, 1, 0, &kWorkMode},
    };
    return rows;
}

// The rows naming the words of the block's cell, nullptr where none does.
inline const Rows* For(const QString& block, int param, int col)
{
    for (const Rows& r : Table())
        if (block == QString::fromUtf8(r.block) && param >= r.first && param <= r.last
            && (param - r.first) % r.step == 0 && (r.col == 0 || r.col == col))
            return &r;
    return nullptr;
}

} // namespace vz::boiler::words
