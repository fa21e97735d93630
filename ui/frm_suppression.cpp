/*
 * Edits a suppression list that belongs to the caller. A typed or imported entry first changes the
 * list in memory, then Keep writes it to list_path, and only after a successful save are the rows
 * redrawn and, when the list grew, Applied run. If the save fails, Keep reads the file again so
 * that memory does not run ahead of the disk. Results and refusals are told in the label under the
 * list.
 */
#include "ui/frm_suppression.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "store/suppression.h"

namespace tolvane {

namespace {

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// The context holds the list by reference, so the list must outlive this page.
frmSuppression::frmSuppression(Context context, QWidget* parent)
    : QFrame(parent), c_(std::move(context)) {
  auto* grid = new QGridLayout(this);
  auto* intro = Named(new QLabel("Addresses and domains never to collect. Only a hash of each is "
                                 "kept, so the list shows none of them.",
                                 this),
                      "lblSuppressIntro");
  intro->setWordWrap(true);
  grid->addWidget(intro, 0, 0, 1, 3);
  lstSuppressed_ = Named(new QListWidget(this), "lstSuppressed");
  grid->addWidget(lstSuppressed_, 1, 0, 1, 3);
  txtSuppress_ = Named(new QLineEdit(this), "txtSuppress");
  txtSuppress_->setPlaceholderText("name@domain or @domain");
  grid->addWidget(txtSuppress_, 2, 0);
  cmdSuppressAdd_ = Named(new QPushButton("&Add", this), "cmdSuppressAdd");
  grid->addWidget(cmdSuppressAdd_, 2, 1);
  cmdSuppressRemove_ = Named(new QPushButton("&Remove", this), "cmdSuppressRemove");
  grid->addWidget(cmdSuppressRemove_, 2, 2);
  chkHashed_ = Named(new QCheckBox("The file holds &SHA-256 hashes", this), "chkHashed");
  grid->addWidget(chkHashed_, 3, 0);
  cmdSuppressImport_ = Named(new QPushButton("&Import...", this), "cmdSuppressImport");
  grid->addWidget(cmdSuppressImport_, 3, 1, 1, 2);
  lblSuppressed_ = Named(new QLabel(this), "lblSuppressed");
  lblSuppressed_->setWordWrap(true);
  grid->addWidget(lblSuppressed_, 4, 0, 1, 3);
  connect(cmdSuppressAdd_, &QPushButton::clicked, this, &frmSuppression::Add);
  // Enter in the text box adds; removing takes a press of its own button.
  connect(txtSuppress_, &QLineEdit::returnPressed, this, &frmSuppression::Add);
  connect(cmdSuppressRemove_, &QPushButton::clicked, this, &frmSuppression::Remove);
  connect(cmdSuppressImport_, &QPushButton::clicked, this, &frmSuppression::Import);
  Fill();
}

// Rebuilds every row from the list. A row can show no more than the kind and the hash, since an
// entry gives no readable address back.
void frmSuppression::Fill() {
  lstSuppressed_->clear();
  for (const SuppressionList::Entry& entry : c_.list.Entries()) {
    const char* kind = entry.kind == SuppressionList::Kind::kDomain ? "domain  " : "address ";
    lstSuppressed_->addItem(QString::fromLatin1(kind) + QString::fromStdString(entry.hash));
  }
}

void frmSuppression::Say(const std::string& text) {
  lblSuppressed_->setText(QString::fromStdString(text));
}

// The reload drops the change that could not be saved, and Fill then shows that state. An error
// from the reload is ignored because the failed save is what the user has to hear about.
bool frmSuppression::Keep() {
  std::string error;
  if (c_.list.Save(c_.list_path, &error)) return true;
  std::string ignored;
  c_.list.Load(c_.list_path, &ignored);
  Fill();
  Say(error);
  return false;
}

// On every refusal the typed text stays in the box to be corrected; it is cleared only once the
// entry is saved. Applied runs after the save, so nothing is taken out on the strength of an entry
// that was not kept.
void frmSuppression::Add() {
  SuppressionList::Entry entry;
  std::string why;
  if (!SuppressionList::ParseTyped(txtSuppress_->text().toStdString(), &entry, &why)) {
    Say(why);
    return;
  }
  if (!c_.list.Add(entry)) {
    Say("Already on the list");
    return;
  }
  if (!Keep()) return;
  txtSuppress_->clear();
  Fill();
  Say(c_.Applied ? c_.Applied() : std::string("Added"));
}

// Works from the typed text, not from a selected row, because the rows show only hashes. Applied
// is not called, as a shorter list names nothing new to take out.
void frmSuppression::Remove() {
  SuppressionList::Entry entry;
  std::string why;
  if (!SuppressionList::ParseTyped(txtSuppress_->text().toStdString(), &entry, &why)) {
    Say("Type the address or @domain to take off the list: " + why);
    return;
  }
  if (!c_.list.Remove(entry)) {
    Say("Not on the list");
    return;
  }
  if (!Keep()) return;
  txtSuppress_->clear();
  Fill();
  Say("Taken off the list");
}

void frmSuppression::Import() {
  const QString path = c_.ChooseFile ? c_.ChooseFile(this) : QString();
  if (path.isEmpty()) return;
  const bool hashed = chkHashed_->isChecked();
  std::vector<SuppressionList::Entry> entries;
  std::string error;
  int bad_line = 0;
  // A file with one bad line adds nothing, since entries reach the list only after the whole file
  // was read. A bad_line still at 0 means the trouble is not with one line, and error tells it.
  if (!SuppressionList::ReadImport(path, hashed, &entries, &bad_line, &error)) {
    Say(bad_line == 0 ? error
                      : "Line " + std::to_string(bad_line) + " of " + path.toStdString() +
                            (hashed ? " is no SHA-256 hash" : " is no address or @domain") +
                            "; nothing was imported");
    return;
  }
  // Add's answer is ignored, so entries already on the list are passed over and importing a file
  // twice is no error.
  for (const SuppressionList::Entry& entry : entries) c_.list.Add(entry);
  if (!Keep()) return;
  Fill();
  Say(c_.Applied ? c_.Applied() : std::string("Imported"));
}

}  // namespace tolvane
