/*
 * Gives rule tests a way to set zone values, store rules and read back what was logged. A test on
 * RuleTest creates its own RuleView, fills the first zone with SetValues, stores rules with
 * SetRule, and afterwards sorts the recorded events with RuleLines and StateLines. The context,
 * the shared tables and the mail handle outlive a single test, so SetUp and TearDown both reset
 * them.
 */
#pragma once
// A small controller view with a two-zone state block and a rule block,
// a private program folder, and recording services, for the rule tests.
#include "platform/text/datetime.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/mail_exchange.h"
#include "vizirad/main/rule_block.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vz::ruletest {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Rows: 1 temperature, 2 humidity (bytes), 3 absent in this controller.
inline const ParamSeed kStateRows[] = {
    {.Name = "Температура", .Format = 4, .Unit = "C", .Kind = 1, .Index = 0},
    {.Name = "Влажность", .Format = 4, .Unit = "%", .Kind = 1, .Index = 1},
    {.Name = "Датчик", .Format = 4, .Kind = 1, .Index = 2},
};

class RuleStateBlock : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        ParamCount = 3;
        ColCount = 2;
        // Two columns of 10 bytes make the 20-byte image: zone 1 starts at byte 0 and zone 2 at
        // byte 10, so SetValues reaches zone 1 alone.
        ColStride = 10;
        DataSize = 20;
        WriteLen = 20;
        ReadLen = 20;
        Caption = QStringLiteral("Состояние");
        UseParams(SharedParams(kStateRows));
    }
    uint8_t ParamState(int32_t col, int32_t param) override
    {
        if (param == 3) {
            // The state goes out twice, in CellState and as the result, so both must hold the same
            // number.
            Cells().CellState = 2;
            return 2;
        }
        return TBlock::ParamState(col, param);
    }
};

class RuleView : public TFPicCtr {
public:
    RuleView()
    {
        CtrName = U("Теплица 1");
        // The state block has to be created first: the constructor and SetValues reach it as
        // Blocks[0].
        CreateBlock<RuleStateBlock>();
        AuditBlock = &CreateBlock<TAudit>();
        Blocks[0]->SetValid(true);
    }
    ~RuleView() override { FreeBlocks(); }
    TAudit& Audit() { return *static_cast<TAudit*>(AuditBlock); }
    // Temperature (column 1) and humidity.
    void SetValues(uint8_t temperature, uint8_t humidity = 0)
    {
        Blocks[0]->Image()[0] = temperature;
        Blocks[0]->Image()[1] = humidity;
    }
};

struct RuleSpec {
    int n = 1;
    QString message;
    QString condition;
    // Stored in one byte of the rule, so 255 minutes is the longest delay.
    uint8_t delay = 0;
    QString email;
    QString sms;
    QString server;
    QString port;
    bool enabled = true;
};

// Writes a rule the way the table editor and the rule editor do.
inline void SetRule(TAudit& audit, const RuleSpec& r)
{
    // Rules count from 1: rule 1 starts at byte 0, rule 3 at twice kAuditRuleSize. An n of 0 would
    // wrap to a huge offset.
    const size_t base = size_t(r.n - 1) * kAuditRuleSize;
    audit.Image()[base + TAuditRuleLayout::Enabled] = r.enabled ? 1 : 0;
    audit.Image()[base + TAuditRuleLayout::DelayMinutes] = r.delay;
    // Texts go in with the rule enabled, as the editor stores them.
    const uint8_t enabled = audit.Image()[base];
    audit.Image()[base] = 1;
    // The text is taken by value because Value needs a string it may change, while r is const. The
    // rule number serves as the column.
    auto put = [&](int param, QString text) { audit.Value(kModeParse, r.n, param, text); };
    put(kAuditMessage, r.message);
    put(kAuditEMail, r.email);
    put(kAuditSms, r.sms);
    put(kAuditServer, r.server);
    put(kAuditServerPort, r.port);
    audit.Image()[base] = enabled;
    // A failed assertion leaves only this function; the calling test runs on unless it checks for
    // fatal failures itself.
    ASSERT_TRUE(StoreRuleCondition(audit, r.n, r.condition));
}

class RuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // qgetenv gives an empty array for both an unset and an empty variable, so this flag tells
        // TearDown which one to restore.
        hadHome = qEnvironmentVariableIsSet("VIZIRAD_HOME");
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetSharedTables();
        ResetMessageTable();
        MailHandle() = 0;
        ClearGanttSlots(0);
        Ctx().ViziradName = U("Мон");
    }
    void TearDown() override
    {
        MailHandle() = 0;
        ResetSharedTables();
        ResetContext();
        if (hadHome)
            qputenv("VIZIRAD_HOME", savedHome);
        else
            qunsetenv("VIZIRAD_HOME");
    }

    // Journal lines of rule hits, and state-log lines (every other line).
    QStringList RuleLines() const
    {
        QStringList out;
        for (const auto& e : services.events)
            if (e.color == 0xA0A0FF)
                out << e.text;
        return out;
    }
    QStringList StateLines() const
    {
        QStringList out;
        for (const auto& e : services.events)
            if (e.color != 0xA0A0FF)
                out << e.text;
        return out;
    }

    // The fraction is the time of day: .5 is noon.
    static constexpr TDateTime kNow = 46000.5;
    QTemporaryDir home;
    QByteArray savedHome;
    bool hadHome = false;
    // Each scoped installer refers to the object declared just before it. Members are destroyed in
    // reverse order, so that object outlives its installation; keep the pairs in this order.
    FixedClock clock{kNow};
    ScopedClock clockInstalled{clock};
    RecordingServices services;
    ScopedServices installed{services};
    RecordingViewHost host;
    ScopedViewHost hostInstalled{host};
    testsupport::PrivatePresence presence;
};

} // namespace vz::ruletest
