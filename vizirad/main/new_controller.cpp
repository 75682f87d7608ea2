/*
 * Collects the description of a controller, typed, picked from the model list or read over the
 * link, and builds a view from it; the same dialog changes the alias and description mode of an
 * open view. The identity fields are the hub: the model list and a delivered read both write them,
 * and their change signal runs IdEditChange, which sets the list row, the name and the state of
 * BDone. Input() then copies the fields and MakeNewController turns them into a view. Link reads
 * are asynchronous, so their callbacks check a shared token before touching the object. Prepare
 * resets the fields and must run before the dialog is filled or shown.
 */
#include "vizirad/main/new_controller.h"

#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_guard.h"
#include "vizirad/core/view_settings.h"
#include "platform/paths/paths.h"
#include "platform/text/format.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

namespace vz {

namespace {

// A decimal byte, or 0 for anything else.
uint8_t ByteOf(const QString& text)
{
    const std::optional<int> v = TryStrToInt(text.trimmed());
    // The range is tested before the cast, which would wrap: 300 would become 44. A rejected text
    // and a typed 0 give the same byte, so callers cannot tell them apart.
    return v && *v >= 0 && *v <= 255 ? uint8_t(*v) : 0;
}

constexpr int kPortCount = 16;

// The captions of the identity bytes before a controller was read.
QString IdCaptionText(int i)
{
    // Valid for i from 0 to 3 only; the fifth identity field has its own label, "Тип".
    static const char* const texts[4] = {"Параметр 0", "Параметр 1", "Параметр 2", "Модификация"};
    return QString::fromUtf8(texts[i]);
}
// The limit while no model has been picked from the list. It fits a byte, so the casts of the spin
// box value to uint8_t lose nothing.
constexpr int kMaxNetNumber = 254;
// The tighter limit that CBWriterCtrChange sets once a model is picked; Prepare lifts it again.
constexpr int kMaxNetNumberOfModel = 190;

} // namespace

QString AddressWithConverterPort(const QString& address, uint8_t netNumber)
{
    // Any colon counts as a port already given, so applying this twice changes nothing. "host"
    // with network number 7 becomes "host:8007".
    if (address.isEmpty() || address.contains(QLatin1Char(':')))
        return address;
    return address + QLatin1Char(':') + QString::number(kConverterPortBase + netNumber);
}

// ---- IdentityReader ----

bool IdentityReader::Read(uint8_t netNumber, const QString& portName, const QString& ipAddress,
                          std::function<void(const IdentityResult&)> done, bool showProgress)
{
    // Shared with the callback, because the read finishes long after this method has returned and
    // the bytes need an owner until then.
    auto buffer = std::make_shared<std::vector<uint8_t>>(size_t(TControllerId::kSize), uint8_t(0));
    // The callback captures the link itself and not this reader: BReadClick uses a local reader
    // that is gone before the answer arrives. The link has to outlive the request.
    PortLink* link = &link_;
    return link_.RawRequest(showProgress, netNumber, kIdentityBlock, 0, portName, ipAddress,
                            kIdentityBaud, buffer, TControllerId::kSize,
                            [link, buffer, done = std::move(done)] {
                                IdentityResult r;
                                r.Result = link->LinkResult();
                                r.LinkText = link->LinkText();
                                // The span has a fixed extent and does not check it, so the buffer
                                // must hold that many bytes before it is built.
                                if (r.Ok() && buffer->size() >= size_t(TControllerId::kSize))
                                    r.Id = TControllerId::FromBytes(
                                        std::span<const uint8_t, TControllerId::kSize>(buffer->data(), TControllerId::kSize));
                                if (done)
                                    done(r);
                            });
}

// ---- PortScanner ----

PortScanner::PortScanner(PortLink& link, QStringList ports, int lastAddress)
    : reader_(link), ports_(std::move(ports)), lastAddress_(lastAddress)
{
}

void PortScanner::Start()
{
    // An empty port list ends at once through Finish, and Step never gets to index ports_.
    running_ = !ports_.isEmpty();
    waiting_ = false;
    port_ = 0;
    address_ = 0;
    found_ = 0;
    text_.clear();
    if (!running_)
        Finish();
}

void PortScanner::Stop()
{
    // A request already queued is not withdrawn; its answer still arrives, and Delivered drops it
    // because both flags are off.
    running_ = false;
    waiting_ = false;
}

void PortScanner::Step()
{
    // At most one read is outstanding. Timer ticks that come while it is under way do nothing, so
    // a slow answer delays the scan and never skips an address.
    if (!running_ || waiting_)
        return;
    // Set before the request is queued, since Delivered ignores an answer that finds this flag
    // off.
    waiting_ = true;
    // The callback may outlive the scanner. The weak pointer expires together with alive_, so a
    // late answer does not reach a destroyed object.
    std::weak_ptr<bool> alive = alive_;
    const bool queued = reader_.Read(uint8_t(address_), ports_[port_], QString(),
                                     [this, alive](const IdentityResult& r) {
                                         if (alive.lock())
                                             Delivered(r);
                                     },
                                     false);
    if (!queued)
        waiting_ = false; // the ring is full: the next step tries again
}

void PortScanner::Delivered(const IdentityResult& r)
{
    if (!running_ || !waiting_)
        return;
    waiting_ = false;
    bool portDone = false;
    if (r.Ok()) {
        ++found_;
        text_ += QStringLiteral("<%1 Номер %2>  ").arg(ports_[port_]).arg(address_);
        // A controller answering in the plain-echo form holds the line.
        portDone = r.Result == 1;
    }
    // The address moves on only if the port is not finished yet. With lastAddress_ 99, the step
    // after 99 gives 100 and closes the port. Two silent ports take 100 + 99 = 199 reads, at one
    // read per 200 ms tick at least 39.8 seconds.
    if (!portDone && ++address_ > lastAddress_)
        portDone = true;
    if (portDone)
        NextPort();
    // Called after NextPort, so on the last delivery Running() is already false; the dialog relies
    // on that to stop its timer and restore its buttons.
    if (Changed)
        Changed();
}

void PortScanner::NextPort()
{
    ++port_;
    address_ = 1;
    if (port_ >= ports_.size())
        Finish();
}

void PortScanner::Finish()
{
    running_ = false;
    // Hits stay in the text; only a scan without any is replaced by the message.
    if (found_ == 0)
        text_ = Msg(125);
}

// ---- Making the view ----

TControllerId IdentityFromTexts(const std::array<QString, 5>& texts)
{
    // Five of the seven identity bytes come from the fields; the other two keep the values a
    // default TControllerId has.
    TControllerId id;
    id.Id1 = ByteOf(texts[0]);
    id.Id2 = ByteOf(texts[1]);
    id.Id3 = ByteOf(texts[2]);
    id.Model = ByteOf(texts[3]);
    id.Type = ByteOf(texts[4]);
    return id;
}

// The parts are joined as they stand, so ExeDir() must end with a separator. Type 12 gives
// "12.ctr" in that folder.
QString TemplateFileName(uint8_t type) { return ExeDir() + QString::number(type) + QStringLiteral(".ctr"); }

std::unique_ptr<TFPicCtr> MakeNewController(const NewControllerInput& input)
{
    const TControllerId id = IdentityFromTexts(input.IdTexts);
    const QString tmpl = TemplateFileName(id.Type);
    const bool haveTemplate = FileExists(tmpl);
    // The size alone tells the two kinds of template apart: a file above the limit is taken for a
    // full description, a smaller one for settings only.
    const bool tmplIsXml = haveTemplate && QFileInfo(tmpl).size() > kCtrSettingsLimit;

    std::unique_ptr<TFPicCtr> view;
    if (tmplIsXml) {
        // A description that fails to load is no error: the view stays empty here and CreateView
        // makes it from the identity below.
        view = LoadDescription(tmpl);
        if (view)
            view->SetName(input.Name);
    }
    if (!view)
        view = CreateView(id, input.Name, false);
    if (!view)
        return nullptr;

    // The template's settings are read; what the operator entered stays.
    const TControllerId chosen = view->Id;
    // A large template is read for settings only if the view is marked as an XML description. When
    // its description failed to load and the factory's view has no such mark, the chart lines get
    // their initial state instead.
    const bool read = haveTemplate && (view->XmlDescription || !tmplIsXml) && view->LoadSettings(tmpl);
    if (!read)
        InitChartLines(*view);
    view->Id = chosen;
    view->Baud = kIdentityBaud;
    view->NetNumber = input.NetNumber;
    view->PortName = input.PortName.left(kPortNameMax);
    // Only ever switches the mode on. With "bin" chosen, a view that came from a template
    // description keeps the mode it was loaded with.
    if (input.Xml)
        view->XmlDescription = 1;
    view->IPAddress = input.IPAddress.left(kIPAddressMax);
    // Address and port exclude each other, and the address wins.
    if (!view->IPAddress.isEmpty())
        view->PortName.clear();
    view->Alias = input.Alias.left(kAliasMax);
    return view;
}

// ---- The dialog ----

TFNewCtr::TFNewCtr(PortLink* link, QWidget* parent) : QDialog(parent), link_(link)
{
    setObjectName(QStringLiteral("FNewCtr"));
    setWindowTitle(Msg(115));
    CreateComponents();
    // Needs the components to exist and the object name to be set, as it finds the texts by form.
    TranslateForm(this, objectName());
    // Taken after the translation, because Delivered may replace these captions and Prepare has to
    // bring back the translated ones.
    for (int i = 0; i < 4; ++i)
        idCaptions_[size_t(i)] = IdCaption[size_t(i)]->text();
}

TFNewCtr::~TFNewCtr()
{
    *alive_ = false;
    if (scanner_)
        scanner_->Stop();
}

void TFNewCtr::CreateComponents()
{
    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };

    CBWriterCtr = new QComboBox(this);
    CBWriterCtr->setObjectName(QStringLiteral("CBWriterCtr"));
    // Every field carries a label in the column before it.
    auto caption = [&](const char* name, const char* text, QWidget* field, int row, int col) {
        QLabel* l = label(name, QString::fromUtf8(text));
        l->setBuddy(field);
        grid->addWidget(l, row, col);
    };
    caption("LModel", "Модель", CBWriterCtr, 0, 0);
    grid->addWidget(CBWriterCtr, 0, 1, 1, 3);

    for (int i = 0; i < 5; ++i) {
        IdEdit[size_t(i)] = edit(QStringLiteral("IdEdit%1").arg(i + 1));
        if (i < 4) {
            IdCaption[size_t(i)] = label("", IdCaptionText(i));
            IdCaption[size_t(i)]->setObjectName(QStringLiteral("Id%1").arg(i + 1));
            grid->addWidget(IdCaption[size_t(i)], 1 + i, 0);
        } else {
            caption("LType", "Тип", IdEdit[size_t(i)], 1 + i, 0);
        }
        grid->addWidget(IdEdit[size_t(i)], 1 + i, 1);
        connect(IdEdit[size_t(i)], &QLineEdit::textChanged, this, [this] { IdEditChange(); });
    }

    SECtrNum = new QSpinBox(this);
    SECtrNum->setObjectName(QStringLiteral("SECtrNum"));
    SECtrNum->setRange(0, kMaxNetNumber);
    SECtrNum->setValue(7);
    caption("LCtrNum", "Сетевой номер", SECtrNum, 1, 2);
    grid->addWidget(SECtrNum, 1, 3);
    // Connected after the initial setValue: IdEditChange uses BDone and ECtrName, which are still
    // null at this point.
    connect(SECtrNum, &QSpinBox::valueChanged, this, [this] { IdEditChange(); });

    CBPort = new QComboBox(this);
    CBPort->setObjectName(QStringLiteral("CBPort"));
    for (int k = 1; k <= kPortCount; ++k)
        CBPort->addItem(QStringLiteral("COM%1").arg(k));
    caption("LPort", "Порт", CBPort, 2, 2);
    grid->addWidget(CBPort, 2, 3);

    eIPAddress = edit(QStringLiteral("eIPAddress"));
    caption("LIPAddress", "Адрес конвертера", eIPAddress, 3, 2);
    grid->addWidget(eIPAddress, 3, 3);
    ECtrName = edit(QStringLiteral("ECtrName"));
    // Room for the longest model name with its network number.
    ECtrName->setMinimumWidth(ECtrName->fontMetrics().horizontalAdvance(
                                  QStringLiteral("Измеритель веса и дренажа 852-190"))
                              + 16);
    caption("LCtrName", "Имя", ECtrName, 6, 0);
    grid->addWidget(ECtrName, 6, 1);
    ECtrAlias = edit(QStringLiteral("ECtrAlias"));
    caption("LCtrAlias", "Псевдоним", ECtrAlias, 6, 2);
    grid->addWidget(ECtrAlias, 6, 3);

    RGXml = new QGroupBox(QStringLiteral("Описание"), this);
    RGXml->setObjectName(QStringLiteral("RGXml"));
    auto* rg = new QHBoxLayout(RGXml);
    // Both buttons share RGXml as parent, which makes them exclusive in Qt, so checking one clears
    // the other.
    RGXmlXml = new QRadioButton(QStringLiteral("xml"), RGXml);
    RGXmlBin = new QRadioButton(QStringLiteral("bin"), RGXml);
    RGXmlBin->setChecked(true);
    rg->addWidget(RGXmlXml);
    rg->addWidget(RGXmlBin);
    grid->addWidget(RGXml, 4, 3, 2, 1);

    BRead = new QPushButton(QStringLiteral("Соединить"), this);
    BRead->setObjectName(QStringLiteral("BRead"));
    grid->addWidget(BRead, 7, 0);
    BSearch = new QPushButton(QStringLiteral("Поиск всех подсоединеных"), this);
    BSearch->setObjectName(QStringLiteral("BSearch"));
    BSearch->setVisible(false);
    grid->addWidget(BSearch, 7, 1);

    LMes = label("LMes", QString());
    LMes->setWordWrap(true);
    grid->addWidget(LMes, 8, 0, 1, 4);
    Lsst = label("Lsst", QString());
    grid->addWidget(Lsst, 9, 0, 1, 4);

    BDone = new QPushButton(Msg(117), this);
    BDone->setObjectName(QStringLiteral("BDone"));
    BDone->setDefault(true);
    grid->addWidget(BDone, 10, 2);
    BCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    grid->addWidget(BCancel, 10, 3);

    TimerScan = new QTimer(this);
    TimerScan->setObjectName(QStringLiteral("TimerScan"));
    TimerScan->setInterval(200);

    // The captioned components take part in the translation of the form.
    for (QWidget* w : std::initializer_list<QWidget*>{IdCaption[0], IdCaption[1], IdCaption[2], IdCaption[3],
                                                      RGXml, BRead, BSearch, BCancel})
        w->setProperty("tag", int(kTranslateTagMarker));

    // The activated signal comes from the operator's choice only, not from setCurrentIndex, so the
    // code can move the list without starting this handler. List index 0 is model row 1.
    connect(CBWriterCtr, &QComboBox::activated, this, [this](int index) { CBWriterCtrChange(index + 1); });
    connect(BRead, &QPushButton::clicked, this, &TFNewCtr::BReadClick);
    connect(BSearch, &QPushButton::clicked, this, &TFNewCtr::BSearchClick);
    connect(TimerScan, &QTimer::timeout, this, &TFNewCtr::TimerScanTimer);
    connect(BDone, &QPushButton::clicked, this, [this] {
        // While an open view is edited its name is fixed and disabled, so the file name check is
        // skipped.
        if (editing_ || AcceptInput())
            accept();
    });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFNewCtr::Prepare()
{
    editing_ = false;
    setWindowTitle(Msg(115));
    CBWriterCtr->clear();
    // Row 0 is left out of the list because 0 stands for "no model" in ChosenRow and IdEditChange.
    // List index and model row therefore differ by one everywhere.
    for (int row = 1; row < kControllerModelCount; ++row)
        CBWriterCtr->addItem(ModelName(row));
    // Qt selects the first item added to an empty combo box; this removes that choice.
    CBWriterCtr->setCurrentIndex(-1);
    CBWriterCtr->setEnabled(true);
    CBPort->setCurrentIndex(0);
    CBPort->setEnabled(true);
    // Lifts the limit a chosen model set in an earlier run. Without it EditController would show a
    // view with number 200 as 190.
    SECtrNum->setMaximum(kMaxNetNumber);
    SECtrNum->setEnabled(true);
    {
        const QSignalBlocker quiet(SECtrNum);
        SECtrNum->setValue(0);
    }
    for (QLineEdit* e : IdEdit) {
        // Clearing would otherwise run IdEditChange on a half-reset dialog.
        const QSignalBlocker quiet(e);
        e->setEnabled(true);
        e->clear();
    }
    for (QLineEdit* e : {eIPAddress, ECtrName, ECtrAlias}) {
        e->setEnabled(true);
        e->clear();
    }
    RGXml->setEnabled(true);
    RGXmlBin->setChecked(true);
    BRead->setEnabled(true);
    BSearch->setEnabled(true);
    BDone->setText(Msg(117));
    // Stays off until a model is found for the type, one is picked, or a read succeeds;
    // EditController turns it on itself.
    BDone->setEnabled(false);
    BCancel->setEnabled(true);
    ECtrName->setText(Msg(116));
    LMes->clear();
    Lsst->clear();
    for (int i = 0; i < 4; ++i)
        IdCaption[size_t(i)]->setText(idCaptions_[size_t(i)]);
}

int TFNewCtr::ChosenRow() const
{
    const int index = CBWriterCtr->currentIndex();
    return index >= 0 ? index + 1 : 0;
}

void TFNewCtr::CBWriterCtrChange(int row)
{
    if (row < 1 || row >= kControllerModelCount)
        return;
    {
        const QSignalBlocker quiet(CBWriterCtr);
        CBWriterCtr->setCurrentIndex(row - 1);
    }
    // Leaves before the type is written, so the type field, the name and BDone keep their former
    // state.
    if (ModelLanguageLevel(row) < LanguageIndex()) {
        Services().WarningAboutNewController(QStringLiteral("No translation"));
        return;
    }
    // The changed text runs IdEditChange, which looks the type up again and proposes the name.
    IdEdit[4]->setText(QString::number(ModelTypeCode(row)));
    // A number above the new limit is clamped, which fires valueChanged and renames once more: 200
    // becomes 190 and the name ends in "-190".
    SECtrNum->setMaximum(kMaxNetNumberOfModel);
    BRead->setEnabled(true);
    BDone->setEnabled(true);
}

void TFNewCtr::IdEditChange()
{
    // The fields are being filled from an open view, whose name must not be replaced by a
    // proposal.
    if (editing_)
        return;
    const int row = FindModel(ByteOf(IdEdit[4]->text()));
    {
        const QSignalBlocker quiet(CBWriterCtr);
        // An unknown type gives row 0 and so index -1, which empties the choice.
        CBWriterCtr->setCurrentIndex(row - 1);
    }
    BDone->setEnabled(row > 0);
    // Each change of an identity field or of the number rewrites the name, including one the
    // operator typed.
    ECtrName->setText(ModelName(row) + QLatin1Char('-') + QString::number(SECtrNum->value()));
}

void TFNewCtr::BReadClick()
{
    LMes->clear();
    // Clearing a filled type runs IdEditChange, which empties the model choice and disables BDone
    // until the answer arrives. It also rewrites the name, so the name text is set only after
    // this.
    IdEdit[4]->clear();
    const uint8_t net = uint8_t(SECtrNum->value());
    const QString given = eIPAddress->text();
    if (!given.isEmpty() && !given.contains(QLatin1Char(':'))) {
        // Without a selection currentText() is empty, so the read below goes out with the address
        // alone. An address that already names a port leaves the selection as it is.
        CBPort->setCurrentIndex(-1);
        eIPAddress->setText(AddressWithConverterPort(given, net));
    }
    ECtrName->setText(Msg(116));
    if (!link_)
        return;
    std::weak_ptr<bool> alive = alive_;
    IdentityReader reader(*link_);
    // False when the request could not be queued; the status line then stays as it was.
    reading_ = reader.Read(net, CBPort->currentText(), eIPAddress->text(),
                           [this, alive](const IdentityResult& r) {
                               if (alive.lock())
                                   Delivered(r);
                           });
    if (reading_)
        Lsst->setText(Msg(539));
}

void TFNewCtr::FitMessages()
{
    // The dialog grows to hold the messages whole (a wrapped text grows
    // taller than the dialog was laid out for); it never shrinks under the
    // operator's size.
    QLayout* grid = layout();
    if (!grid || !isVisible())
        return;
    // The layout caches its size hints; they have to be recomputed for the text just set.
    grid->invalidate();
    grid->activate();
    // The word-wrapped message makes the height depend on the width, so it is asked for at the
    // current width.
    const int wanted = grid->hasHeightForWidth() ? grid->totalHeightForWidth(width()) : grid->totalSizeHint().height();
    if (wanted > height())
        resize(width(), wanted);
}

void TFNewCtr::Delivered(const IdentityResult& r)
{
    reading_ = false;
    if (!r.Ok()) {
        Lsst->setText(r.LinkText);
        LMes->setText(Msg(121) + Msg(122) + QLatin1Char('\n') + Msg(123));
        FitMessages();
        return;
    }
    const std::array<uint8_t, TControllerId::kSize> bytes = r.Id.Bytes();
    // Shows the first five bytes. Each changed text runs IdEditChange, so after the loop the list
    // row matches the type that was read.
    for (int i = 0; i < 5; ++i)
        IdEdit[size_t(i)]->setText(QString::number(bytes[size_t(i)]));
    // A temporary view, made only to ask for its captions and data folder, and dropped below. The
    // real one is made after the dialog is accepted.
    std::unique_ptr<TFPicCtr> view = CreateView(r.Id, QString(), false);
    // The later source wins: the port, then the address, then the view's own data folder.
    QString source = CBPort->currentText();
    if (!eIPAddress->text().isEmpty())
        source = eIPAddress->text();
    if (view) {
        if (view->IdCaptionEntry > 0) {
            // The entry is one above the number of the first message: entry 40 gives messages 39,
            // 40 and 41, and message 42 for the fourth caption if one of the three reads like its
            // original text.
            for (int i = 0; i < 3; ++i)
                IdCaption[size_t(i)]->setText(Msg(view->IdCaptionEntry - 1 + i));
            // Where the view's captions name the modification among the
            // first three bytes (the climate views), the fourth byte counts
            // what the entry after them names (the climate's zones).
            for (int i = 0; i < 3; ++i)
                if (IdCaption[size_t(i)]->text() == idCaptions_[3])
                    IdCaption[3]->setText(Msg(view->IdCaptionEntry + 2));
        }
        if (!view->DataDir.isEmpty())
            source = view->DataDir;
    }
    LMes->setText(Msg(119) + QStringLiteral(": ") + source);
    FitMessages();
    view.reset();
    // Replaces the name IdEditChange proposed while the fields were being filled.
    ECtrName->setText(ModelName(ChosenRow()) + QLatin1Char(' ') + QString::number(SECtrNum->value()));
    Lsst->clear();
    BDone->setEnabled(true);
}

void TFNewCtr::BSearchClick()
{
    if (!link_)
        return;
    // The same button ends a running scan; the hits shown so far stay in the message.
    if (scanner_ && scanner_->Running()) {
        scanner_->Stop();
        TimerScan->stop();
        BSearch->setText(QStringLiteral("Поиск всех подсоединеных"));
        BCancel->setEnabled(true);
        return;
    }
    QStringList ports;
    // Starts at the selected port: with COM3 chosen the scan covers COM3 to COM16. No selection,
    // index -1, means all of them.
    for (int k = std::max(0, CBPort->currentIndex()); k < CBPort->count(); ++k)
        ports << CBPort->itemText(k);
    // A new scanner for each scan: the old one's token expires with it, so an answer still on its
    // way cannot be counted in the new scan.
    scanner_ = std::make_unique<PortScanner>(*link_, ports);
    scanner_->Changed = [this] {
        LMes->setText(scanner_->Text());
        FitMessages();
        if (!scanner_->Running()) {
            TimerScan->stop();
            BSearch->setText(QStringLiteral("Поиск всех подсоединеных"));
            BCancel->setEnabled(true);
        }
    };
    LMes->clear();
    BSearch->setText(Msg(127));
    BCancel->setEnabled(false);
    scanner_->Start();
    TimerScan->start();
}

void TFNewCtr::TimerScanTimer()
{
    if (scanner_)
        scanner_->Step();
}

NewControllerInput TFNewCtr::Input() const
{
    NewControllerInput in;
    // The texts are passed on raw; IdentityFromTexts parses them and MakeNewController cuts the
    // others to their limits.
    for (int i = 0; i < 5; ++i)
        in.IdTexts[size_t(i)] = IdEdit[size_t(i)]->text();
    in.NetNumber = uint8_t(SECtrNum->value());
    in.PortName = CBPort->currentText();
    in.IPAddress = eIPAddress->text();
    in.Name = ECtrName->text();
    in.Alias = ECtrAlias->text();
    in.Xml = RGXmlXml->isChecked();
    return in;
}

// On false the handler of BDone does not call accept(), so the dialog stays open with its fields
// intact.
bool TFNewCtr::AcceptInput()
{
    // The name becomes the stem of the controller's files.
    if (!SafeNamePart(ECtrName->text())) {
        Services().WarningAboutNewController(
            QStringLiteral("Имя контроллера \"%1\" не годится для имени файла").arg(ECtrName->text()));
        return false;
    }
    return true;
}

std::unique_ptr<TFPicCtr> TFNewCtr::NewControllerDialog()
{
    Prepare();
    // The keyboard starts in the first field, the model.
    CBWriterCtr->setFocus(Qt::OtherFocusReason);
    // Cancelling returns nothing, just as a failed creation does; the caller cannot tell the two
    // apart.
    if (exec() != QDialog::Accepted)
        return nullptr;
    return MakeNewController(Input());
}

bool TFNewCtr::EditController(TFPicCtr& view)
{
    Prepare();
    // Set after Prepare, which clears the flag, and before the fields are filled, so that
    // IdEditChange leaves the name alone.
    editing_ = true;
    {
        const QSignalBlocker quiet(CBWriterCtr);
        CBWriterCtr->setCurrentIndex(FindModel(view.Id.Type) - 1);
    }
    CBWriterCtr->setEnabled(false);
    const std::array<uint8_t, TControllerId::kSize> bytes = view.Id.Bytes();
    for (int i = 0; i < 5; ++i) {
        IdEdit[size_t(i)]->setText(QString::number(bytes[size_t(i)]));
        IdEdit[size_t(i)]->setEnabled(false);
    }
    {
        const QSignalBlocker quiet(SECtrNum);
        SECtrNum->setValue(view.NetNumber);
    }
    SECtrNum->setEnabled(false);
    // A port that is not in the list, or an empty one as with an address, gives -1 and shows
    // blank.
    CBPort->setCurrentIndex(CBPort->findText(view.PortName));
    CBPort->setEnabled(false);
    eIPAddress->setText(view.IPAddress);
    eIPAddress->setEnabled(false);
    ECtrName->setText(view.CtrName);
    ECtrName->setEnabled(false);
    ECtrAlias->setText(view.Alias);
    (view.XmlDescription ? RGXmlXml : RGXmlBin)->setChecked(true);
    BRead->setEnabled(false);
    BSearch->setEnabled(false);
    BDone->setText(QStringLiteral("OK"));
    BDone->setEnabled(true);
    setWindowTitle(view.DisplayName());
    // A view that closes meanwhile closes the dialog; nothing is stored.
    const ViewRef guard(&view);
    const QMetaObject::Connection closing =
        connect(&ViewNotices(), &ViewEvents::Closing, this, [this, &guard](TFController* v) {
            if (guard.Is(v))
                reject();
        });
    // The guard is tested after exec() returns; only then may the view be written to.
    const bool ok = exec() == QDialog::Accepted && guard;
    // The handler captures the local guard by reference, while the dialog may live on, so the
    // connection must end before this method does.
    disconnect(closing);
    if (ok) {
        view.XmlDescription = RGXmlXml->isChecked() ? 1 : 0;
        view.Alias = ECtrAlias->text().left(kAliasMax);
    }
    editing_ = false;
    return ok;
}

std::unique_ptr<TFPicCtr> TFNewCtr::OpenControllerFile(const QString& fileName, const QString& dataDir)
{
    if (fileName.isEmpty())
        return NewControllerDialog();
    // The qualifier is needed: the plain name would find this member and recurse without end.
    return vz::OpenControllerFile(fileName, dataDir);
}

bool EditControllerSettings(PortLink* link, TFPicCtr* view, QWidget* parent)
{
    if (!view)
        return false;
    // Lives only for this call and does not own the view. The link may be null, as the buttons
    // that use it are disabled while editing.
    TFNewCtr dialog(link, parent);
    return dialog.EditController(*view);
}

} // namespace vz
