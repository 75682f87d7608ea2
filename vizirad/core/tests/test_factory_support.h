/*
 * Builds the test data for a controller with five blocks and prepares the state each test runs in.
 * The seed arrays describe rows, columns and analyzer items; SampleView::Setup passes a lambda per
 * block, which SampleBlock stores and runs from Init to set sizes and attach those arrays.
 * XmlServices records block loading and can also apply the kept XML description. FolderTest
 * installs these services and a fixed clock, points VIZIRAD_HOME at a temporary folder, and resets
 * the shared tables before and after the test body. A test that uses SampleView has to keep the
 * order of the CreateBlock calls in mind, since blocks are known by that position.
 */
#pragma once
// A sample controller view for the settings, description and factory
// tests: a state block with one column record per zone and analyzer items,
// a settings block with a shared column record, an alias of the state
// block, a block that keeps its built-in tables, and a rule-like block. It
// also carries the fixture that gives each test its own program folder.
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/xml_description.h"
#include "platform/text/datetime.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <utility>

#include "testsupport/test_util.h"

namespace vz::testing {

// Designated initializers must follow the declaration order of ParamSeed, and a field left out
// takes its default. The first three rows have an Index of 0, 2 and 3; the last has -1 and carries
// operands and an operation instead.
inline const ParamSeed kStateRows[] = {
    {.Name = "Температура воздуха", .Format = 9, .Unit = "°C", .Kind = 3, .Min = -40, .Max = 60, .Def = 20.5, .Index = 0, .Cfg = 1, .Tag = 11, .AccR = 2, .AccW = 9, .Flags = 1},
    {.Name = "Влажность", .Format = 4, .Unit = "%", .Kind = 4, .Min = 0, .Max = 100, .Index = 2, .Tag = 12, .AccR = 3, .AccW = 10},
    {.Name = "Режим", .Format = 20, .Unit = "", .Min = 326, .Max = 327, .Index = 3, .AccR = 1, .AccW = 12},
    {.Name = "Сумма", .Format = 9, .Unit = "Вт", .Condition = 10003, .Index = -1, .OperandA = -3, .Operation = 1, .OperandB = -2},
};
// The two zones start 8 apart, which agrees with the state block's DataSize of 16 for two columns.
// Moving a zone means changing that size and the alias block's ColStride and DataSize as well.
inline const ColSeed kStateCols[] = {
    {.Name = "Зона 1", .Index = 0, .Cfg = 0, .Kind = 1, .Min = 1, .Max = 2},
    {.Name = "Зона 2", .Unit = "+к", .Index = 8, .Cfg = 1, .Kind = 2},
};
inline const AnalyzerSeed kStateItems[] = {
    {.Text = "Нет задания", .YPos = 30, .Category = 7, .Param = 1},
    {.Text = "Ручное управление", .YPos = 32, .Category = 6, .Param = 3},
};
inline const ParamSeed kSettingRows[] = {
    {.Name = "Уставка", .Format = 9, .Unit = "°C", .Min = 5, .Max = 35, .Index = 0},
    {.Name = "Гистерезис", .Format = 4, .Unit = "°C", .Index = 2},
    {.Name = "Флаги", .Format = 21, .Unit = "3", .Index = 3},
};
// One record serves all three settings columns. Its Index of 4 matches DataSize 12 spread over
// ColCount 3.
inline const ColSeed kSettingCol[] = {{.Name = "Программа", .Index = 4}};
inline const ParamSeed kAliasRows[] = {
    {.Name = "Окно", .Format = 4, .Unit = "%", .Index = 4},
};
inline const ParamSeed kKeptRows[] = {
    {.Name = "Допуск", .Format = 9, .Index = 0},
};
inline const ParamSeed kRuleRows[] = {
    {.Name = "Надо ли проверять", .Format = 20, .Min = 326, .Max = 327, .Index = 0},
    {.Name = "Создать сообщение с именем", .Format = 23, .Max = 180, .Index = 20},
    {.Name = "Если выполняется условие", .Format = 23, .Max = 1650, .Index = 400},
};
// Index 2000 agrees with the ColStride of the rule block: 20 columns of 2000 give its DataSize of
// 40000.
inline const ColSeed kRuleCol[] = {{.Name = "Правило", .Index = 2000}};

class SampleBlock : public TBlock {
public:
    using InitFn = std::function<void(TBlock&)>;
    // The callable is moved into the block, so it lives as long as the block does. It must not be
    // empty, because calling an empty std::function throws.
    SampleBlock(TFController& view, InitFn init) : TBlock(view), init_(std::move(init)) {}
    void Init() override { init_(*this); }

private:
    InitFn init_;
};

// Blocks: 0 state (2 zones), 1 settings (ConfigBlock), 2 alias of 0,
// 3 built-in only (AllowXml 0), 4 rules (the audit block).
class SampleView : public TFController {
public:
    TBlock* Audit = nullptr;

    // The base Setup runs before any block is created. The lambdas capture nothing, so the copies
    // kept by the blocks refer to no local of this method and stay usable after it returns.
    void Setup(const TControllerId& id) override
    {
        TFController::Setup(id);
        CreateBlock<SampleBlock>([](TBlock& b) {
            b.ParamCount = 4;
            b.ColCount = 2;
            b.DataSize = 16;
            b.WriteLen = 0;
            b.ShortName = "Сост";
            b.Caption = "Состояние";
            b.UseParams(SharedParams(kStateRows));
            b.UseColumns(SharedColumns(kStateCols));
            b.UseAnalyzers(SharedAnalyzers(kStateItems));
            b.Translatable = b.ParamCount;
        });
        // ConfigBlock and Audit only point at blocks made here; this class never deletes them.
        ConfigBlock = &CreateBlock<SampleBlock>([](TBlock& b) {
            b.ParamCount = 3;
            b.ColCount = 3;
            b.DataSize = 12;
            b.WriteLen = 12;
            b.ShortName = "Настр";
            b.Caption = "Настройки";
            b.UseParams(SharedParams(kSettingRows));
            b.UseColumns(SharedColumns(kSettingCol));
            // Differs from ColCount on purpose: three columns share the single record in
            // kSettingCol.
            b.ColDefCount = 1;
            b.Translatable = b.ParamCount;
        });
        CreateBlock<SampleBlock>([](TBlock& b) {
            b.ParamCount = 1;
            b.ColCount = 2;
            // The alias attaches no column table of its own, so the distance between its zones is
            // given here. It has to equal the 8 between the Index values in kStateCols.
            b.ColStride = 8;
            b.DataSize = 16;
            b.ShortName = "Окна";
            b.Caption = "";
            b.Flags = kBlockAlias;
            b.UseParams(SharedParams(kAliasRows));
        });
        CreateBlock<SampleBlock>([](TBlock& b) {
            b.ParamCount = 1;
            b.ColCount = 1;
            b.DataSize = 2;
            b.ShortName = "Допуски";
            b.Caption = "Допуски";
            b.AllowXml = 0;
            b.UseParams(SharedParams(kKeptRows));
        });
        Audit = &CreateBlock<SampleBlock>([](TBlock& b) {
            b.ParamCount = 3;
            b.ColCount = 20;
            b.ColStride = 2000;
            b.DataSize = 40000;
            b.ShortName = "Аудит";
            b.Caption = "Правило";
            b.Flags = 0x41;
            b.UseParams(SharedParams(kRuleRows));
            b.UseColumns(SharedColumns(kRuleCol));
            b.ColDefCount = 1;
        });
    }
};

// Recording services whose block loader reads the kept XML description
// (unless told not to: the factory brings its own loader).
class XmlServices : public RecordingServices {
public:
    bool loadDescriptions = true;
    // The base call comes first, so the request is recorded even when loadDescriptions is false.
    // The description is then looked up by the block's own Index.
    void LoadXmlDefinition(TBlock& block) override
    {
        RecordingServices::LoadXmlDefinition(block);
        if (loadDescriptions)
            LoadBlockDescription(block, block.Index);
    }
};

// A fresh program folder per test, clean shared state, a fixed clock.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("VIZIRAD_HOME");
        // qgetenv gives an empty array both for an unset variable and for an empty one. The
        // separate flag lets TearDown tell them apart and unset the variable only when it was
        // absent before.
        hadHome = qEnvironmentVariableIsSet("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        ResetLanguage();
        KeepDescription(nullptr);
    }
    // The shared state is cleared while VIZIRAD_HOME still names the temporary folder; the
    // caller's value comes back last.
    void TearDown() override
    {
        KeepDescription(nullptr);
        ResetLanguage();
        ResetSharedTables();
        ResetMessageTable();
        ResetContext();
        if (hadHome)
            qputenv("VIZIRAD_HOME", savedHome);
        else
            qunsetenv("VIZIRAD_HOME");
    }

    QString Path(const QString& name) const { return home.path() + QLatin1Char('/') + name; }

    // A file that cannot be opened reads as empty, so a test that must tell a missing file from an
    // empty one has to check for existence itself.
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the old content. The folder must already exist, as QFile does not create it. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    static void WriteAll(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }

    // Journal texts written so far.
    QStringList Journal() const
    {
        QStringList out;
        for (const auto& e : services.events)
            out << e.text;
        return out;
    }

    // The fraction .5 is noon, half a day away from either change of date.
    static constexpr TDateTime kNow = 45000.5;
    QTemporaryDir home;
    QByteArray savedHome;
    bool hadHome = false;
    // The order of these members matters: each scope object is built after the clock or services
    // it refers to and, since destruction runs backwards, is gone before them.
    FixedClock clock{kNow};
    ScopedClock clockInstalled{clock};
    XmlServices services;
    ScopedServices installed{services};
};

} // namespace vz::testing
