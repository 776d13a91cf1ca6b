// The overview tab: the statistics of the selected catalogue, disc or folder
// (the report's figures) and its charts. The figures are gathered off the
// user-interface thread.
#pragma once

#include <QFutureWatcher>
#include <QWidget>
#include <atomic>
#include <memory>

#include "explore/figures.h"

class QGridLayout;
class QLabel;

namespace kvb::explore::qt {

class OverviewView : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewView(QWidget* parent = nullptr);
  ~OverviewView() override;

  void Show(std::shared_ptr<Catalogue> catalogue, std::uint32_t node, const QString& title);
  bool Busy() const;
  const Figures* Shown() const { return figures_.get(); }

 signals:
  void BusyChanged();

 private:
  void Present();

  std::shared_ptr<Catalogue> catalogue_;
  std::shared_ptr<Figures> figures_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  QFutureWatcher<std::shared_ptr<Figures>>* watcher_;
  QLabel* title_;
  QLabel* report_;
  QGridLayout* charts_;
  std::vector<QWidget*> chartViews_;
  bool busy_ = false;  // from the start of a walk until its result is taken
};

}  // namespace kvb::explore::qt
