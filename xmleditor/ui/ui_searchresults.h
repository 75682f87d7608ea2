#pragma once
// The list of files that find in files found, with the request above it.
#include "xmleditor/ui/ui_dialogs.h"

#include <QDateTime>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace vz::qxed {

class TSearchResultsForm : public QWidget {
    Q_OBJECT
public:
    explicit TSearchResultsForm(QWidget* parent = nullptr);

    QTreeWidget* ResultList() const { return mList; }
    void AddResult(const QString& file, qint64 size, int encoding, const QDateTime& time);
    void ClearResults();
    void ShowRequest(const FindRequest& request);
    void ShowFolder(const QString& folder);
    void SearchStarted();
    void SearchFinished();
    void OpenSelected();

signals:
    void OpenRequested(const QString& file);
    void StopRequested();

private:
    QTreeWidget* mList = nullptr;
    QLabel* mRequest = nullptr;
    QLabel* mFolder = nullptr;
    QPushButton* mStop = nullptr;
    QPushButton* mOpen = nullptr;
};

// The size column: bytes below 1024, else whole KB rounded half to even.
QString SizeText(qint64 size);

// "Ansi", "Utf-8 without BOM", "Utf-8", "Unicode", "Unicode big endian".
QString EncodingDisplayName(int code);

} // namespace vz::qxed
