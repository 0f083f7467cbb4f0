#pragma once
// Where the capture command's pictures go, under which name (cap1.bmp,
// cap2.bmp and on, never over a name already in use), and what the user is
// told when nothing was written.
#include <QString>

#include <cstdint>

struct TResult;
class TVantuPlayer;

// The program's folder when it can be written, else the user's pictures
// folder (made when missing); empty when neither.
QString CaptureFolder(const QString& AProgramFolder);

// The first name capN.bmp in AFolder that nothing uses (a file, a folder, a
// link), from AIndex on; AIndex is left at its number.
QString FreeCaptureName(const QString& AFolder, std::int32_t& AIndex);

// Why a capture with AResult wrote nothing, in the user's words; AName is
// the file's name.
QString CaptureFailure(TVantuPlayer& APlayer, const TResult& AResult, const QString& AName);
