#pragma once
// The log's categories for the layers that use Qt: tovaro.media, tovaro.engine,
// tovaro.ui and tovaro.desktop. Debug messages are off until EnableLog (Log.h).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
