#pragma once
// The main window's dialogs answered from a script: each chooser takes the next answer; an
// empty answer, or an empty script, is a cancel.

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "FormDialogs.h"

class TScriptedDialogs : public TFormDialogs {
 public:
  std::deque<QString> Answers;
  bool ConfirmAnswer = true;
  QStringList Folders;              // the initial folder each chooser was shown with
  std::function<void()> OnConfirm;  // runs while the question is shown
  // The note dialog: each is answered at once with the next answer (log index and text); an
  // empty script is a cancel. What each showed is kept.
  struct TNoteAnswer {
    int Log = 0;
    QString Text;
  };
  std::deque<TNoteAnswer> NoteAnswers;
  QStringList NoteCaptions;
  std::vector<QStringList> NoteLogs;
  std::vector<int> NoteChosen;

  std::optional<QString> ChooseLogFileName(QWidget*, const QString& folder) override {
    return Next(folder);
  }
  std::optional<QString> ChooseLogToOpen(QWidget*, const QString& folder) override {
    return Next(folder);
  }
  std::optional<QString> ChooseJpegFileName(QWidget*, const QString& folder) override {
    return Next(folder);
  }
  bool Confirm(QWidget*, const QString&) override {
    if (OnConfirm) OnConfirm();
    return ConfirmAnswer;
  }
  QDialog* AskNote(QWidget*, const QString& caption, const QStringList& logs, int chosen,
                   TNoteAccepted accepted) override {
    NoteCaptions << caption;
    NoteLogs.push_back(logs);
    NoteChosen.push_back(chosen);
    if (NoteAnswers.empty()) return nullptr;
    const TNoteAnswer answer = NoteAnswers.front();
    NoteAnswers.pop_front();
    accepted(answer.Log, answer.Text);
    return nullptr;
  }

 private:
  std::optional<QString> Next(const QString& folder) {
    Folders << folder;
    if (Answers.empty()) return std::nullopt;
    const QString answer = Answers.front();
    Answers.pop_front();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
  }
};
