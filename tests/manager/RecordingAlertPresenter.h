#pragma once

#include "manager/AlertPresenter.h"

#include <QList>

#include <deque>

// Records every alert and answers at once: with the next scripted button index, else 0 (the
// default button). Current while it lives.
class RecordingAlertPresenter : public AlertPresenter {
public:
    RecordingAlertPresenter() { AlertPresenter::setCurrent(this); }
    ~RecordingAlertPresenter() override { AlertPresenter::setCurrent(nullptr); }

    void present(const AlertRequest& alert, Done done) override
    {
        alerts.append(alert);
        int button = 0;
        if (!answers.empty()) {
            button = answers.front();
            answers.pop_front();
        }
        done(button);
    }

    QList<AlertRequest> alerts;
    std::deque<int> answers;
};
