#include "xmleditor/ui/ui_searchresults.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vz::qxed {

QString EncodingDisplayName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("Utf-8 without BOM");
    case 2: return QStringLiteral("Utf-8");
    case 3: return QStringLiteral("Unicode");
    case 4: return QStringLiteral("Unicode big endian");
    default: return QStringLiteral("Ansi");
    }
}

QString SizeText(qint64 size)
{
    if (size < 1024)
        return QString::number(size);
    qint64 kb = size / 1024;
    const qint64 rest = size % 1024;
    if (rest > 512 || (rest == 512 && (kb % 2) == 1))
        ++kb;
    return QStringLiteral("%1 KB").arg(kb);
}

TSearchResultsForm::TSearchResultsForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchResultsForm"));
    setWindowTitle(QStringLiteral("Search Results..."));
    setMinimumWidth(538);
    mRequest = new QLabel(this);
    mFolder = new QLabel(this);
    mList = new QTreeWidget(this);
    mList->setObjectName(QStringLiteral("ResultList"));
    mList->setHeaderLabels({QStringLiteral("Found files"), QStringLiteral("Size"), QStringLiteral("Date"),
                            QStringLiteral("File type")});
    mList->setColumnWidth(0, 400);
    mList->setRootIsDecorated(false);
    mStop = new QPushButton(QStringLiteral("Stop"), this);
    mStop->setEnabled(false);
    mOpen = new QPushButton(QStringLiteral("Open selected file"), this);
    mOpen->setEnabled(false);
    connect(mStop, &QPushButton::clicked, this, &TSearchResultsForm::StopRequested);
    connect(mOpen, &QPushButton::clicked, this, &TSearchResultsForm::OpenSelected);
    connect(mList, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
    connect(mList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { mOpen->setEnabled(item != nullptr); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mStop);
    buttons->addWidget(mOpen);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mRequest);
    layout->addWidget(mList, 1);
    layout->addLayout(buttons);
    layout->addWidget(mFolder);
}

void TSearchResultsForm::AddResult(const QString& file, qint64 size, int encoding, const QDateTime& time)
{
    if (file.trimmed().isEmpty())
        return;
    new QTreeWidgetItem(mList, {file, SizeText(size), time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                EncodingDisplayName(encoding)});
    mOpen->setEnabled(mList->currentItem() != nullptr);
}

void TSearchResultsForm::ClearResults()
{
    mList->clear();
    mOpen->setEnabled(false);
}

void TSearchResultsForm::ShowRequest(const FindRequest& request)
{
    mRequest->setText(QStringLiteral("Searched: %1   Pattern: %2   In folder: %3%4")
                          .arg(request.findText, request.pattern, request.folder,
                               request.subfolders ? QStringLiteral(" and sub folders") : QString()));
}

void TSearchResultsForm::ShowFolder(const QString& folder) { mFolder->setText(folder); }
void TSearchResultsForm::SearchStarted() { mStop->setEnabled(true); }

void TSearchResultsForm::SearchFinished()
{
    mStop->setEnabled(false);
    mFolder->clear();
}

void TSearchResultsForm::OpenSelected()
{
    if (QTreeWidgetItem* item = mList->currentItem())
        emit OpenRequested(item->text(0));
}

} // namespace vz::qxed
