#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <memory>

// Resumes at the next emission of a parameterless signal of `sender`, or when `sender` is destroyed (the
// caller checks its own QPointer afterwards). Unlike awaiting the signal itself, a second emission that
// arrives while the caller has moved on reaches nothing: the connection is gone after the first.
template <class Sender, class Signal>
QCoro::Task<void> nextChange(Sender* sender, Signal signal) {
    struct Wait {
        QPromise<void> fired;
        QMetaObject::Connection emitted;
        QMetaObject::Connection destroyed;
        void finish() {
            QObject::disconnect(emitted);
            QObject::disconnect(destroyed);
            if (!fired.future().isFinished())
                fired.finish();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->fired.start();
    QFuture<void> future = wait->fired.future();
    wait->emitted = QObject::connect(sender, signal, sender, [wait] { wait->finish(); });
    wait->destroyed = QObject::connect(sender, &QObject::destroyed, [wait] { wait->finish(); });
    co_await future;
}
