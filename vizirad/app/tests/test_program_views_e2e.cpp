// Every view family as the program opens it, polled through the simulator
// and shown at its own size: its form must be readable without a person
// checking it (view_render_check.h says what is checked).
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/app/tests/view_render_check.h"

#include <QCoreApplication>
#include <QTabWidget>

namespace vz {
namespace {

struct Family {
    const char* name;
    uint8_t type;      // type character of the controller
    uint8_t zones = 0; // the identity's Model byte, where it counts zones
    // Identity beyond the type, where the form depends on it.
    uint8_t id1 = 0;
    uint8_t id2 = 0;
};

// One controller of each view family; the climate views with their zone bars.
const Family kFamilies[] = {
    {"climat37", 65, 2}, {"climat714", 67, 4}, {"climat863", 69, 8}, {"climat852U", 71, 8},
    {"climat852S", 72, 8},
    {"mixer714", 21},  {"mixer852", 25}, {"water", 30},    {"mixer09", 40},
    {"boilerIPC", 61, 0, 2, 1}, {"climat857", 70}, {"salat", 73},   {"serverK", 81},
    {"meteo", 82},     {"drain736", 91}, {"form276", 92},  {"boiler", 93},
    {"desinf", 94},    {"disinfDig", 95}, {"uvDisinf", 97}, {"supply852", 102},
    {"meridane", 120},
};

class ProgramViews : public testsupport::ProgramRun,
                     public ::testing::WithParamInterface<Family> {};

TEST_P(ProgramViews, FormIsReadableAtItsOwnSize)
{
    const Family f = GetParam();
    ctlsim::Controller* c = AddController(f.type, 1, QString::fromLatin1(f.name), [&f](TFPicCtr& v) {
        v.Id.Model = f.zones;
        v.Id.Id1 = f.id1;
        v.Id.Id2 = f.id2;
    });
    ASSERT_TRUE(c);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    // Values of the first polls, where the family polls the simulator at
    // start; the form is checked either way.
    WaitServed(*c, 2, 5000);
    QCoreApplication::processEvents();
    view->RefreshControls();
    QCoreApplication::processEvents();

    // Every page an operator can open, as the view shows it.
    QString all;
    auto check = [&](const QString& picture) {
        testsupport::SaveViewPicture(*view, picture);
        for (const QString& fault : testsupport::CheckViewForm(*view))
            all += picture + QStringLiteral(": ") + fault + QLatin1Char('\n');
    };
    check(QString::fromLatin1(f.name));
    for (QTabWidget* pages : view->findChildren<QTabWidget*>()) {
        if (!pages->isVisibleTo(view))
            continue;
        const int shown = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            if (i == shown || !pages->isTabVisible(i))
                continue;
            pages->setCurrentIndex(i);
            QCoreApplication::processEvents();
            check(QStringLiteral("%1_%2").arg(QLatin1String(f.name), pages->widget(i)->objectName()));
        }
        pages->setCurrentIndex(shown);
    }
    EXPECT_TRUE(all.isEmpty()) << f.name << ":\n" << all.toStdString();
}

// The picture labels of the irrigation, water and sensor views draw their
// pumps, valves, dosers, tanks and sensors, never an empty box.
class ProgramPictures : public ProgramViews {};

TEST_P(ProgramPictures, PictureLabelsDrawTheirPictures)
{
    const Family f = GetParam();
    ctlsim::Controller* c = AddController(f.type, 1, QString::fromLatin1(f.name));
    ASSERT_TRUE(c);
    Start();
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    WaitServed(*c, 2, 5000);
    QCoreApplication::processEvents();
    view->RefreshControls();
    const QList<TFPicLabel*> labels = view->findChildren<TFPicLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (TFPicLabel* l : labels) {
        ASSERT_TRUE(l->Images()) << f.name << " " << l->objectName().toStdString();
        const QPixmap shown = l->Images()->Image(l->ImageIndex());
        EXPECT_FALSE(shown.isNull()) << f.name << " " << l->objectName().toStdString();
        // Drawn offscreen, the label differs from the same label without
        // its pictures over a good part of its pixels.
        const QImage drawn = l->grab().toImage();
        TImageList* pictures = l->Images();
        l->SetImages(nullptr);
        const QImage bare = l->grab().toImage();
        l->SetImages(pictures);
        ASSERT_EQ(drawn.size(), bare.size());
        int changed = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                changed += drawn.pixel(x, y) != bare.pixel(x, y);
        EXPECT_GT(changed, drawn.width() * drawn.height() / 10)
            << f.name << " " << l->objectName().toStdString();
    }
}

const Family kPictureFamilies[] = {
    {"mixer714", 21}, {"mixer852", 25}, {"water", 30}, {"mixer09", 40}, {"salat", 73}, {"serverK", 81},
};

INSTANTIATE_TEST_SUITE_P(Families, ProgramPictures, ::testing::ValuesIn(kPictureFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Families, ProgramViews, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vz
