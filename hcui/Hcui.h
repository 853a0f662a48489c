#pragma once

// The maker's UI kit in one include.
#include "Palette.h"
#include "Fonts.h"
#include "LookAndFeel.h"
#include "Accessibility.h"
#include "Keyboard.h"
#include "Slider.h"
#include "Knob.h"
#include "ChoiceSegment.h"
#include "ComboBox.h"
#include "Toggle.h"
#include "BarMeter.h"
#include "Readout.h"
#include "ValueTag.h"
#include "TopBar.h"
#include "BrandPanel.h"
#include "Product.h"
