#pragma once

// Qt 6.4 ships its rendering hardware interface as private API. Every use of it in the program
// goes through this one header, so a move to the public QRhi of later Qt is a change in one place.
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qrhigles2_p.h>
#include <QtGui/private/qrhinull_p.h>
#include <QtGui/private/qshader_p.h>
