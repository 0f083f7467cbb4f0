#pragma once
// The log's categories for the layers that use Qt: tovaro.media, tovaro.engine
// and tovaro.ui. Debug messages are off until EnableLog (Log.h).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
