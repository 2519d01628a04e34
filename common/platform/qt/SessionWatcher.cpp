/*
 * Hands the optional parent to QObject, which deletes the watcher with it.
 */
#include "SessionWatcher.h"

SessionWatcher::SessionWatcher(QObject* parent)
    : QObject(parent)
{
}

SessionWatcher::~SessionWatcher() = default;
