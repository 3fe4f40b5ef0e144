#pragma once
// Choices a batch request carries that extraction and archiving share.

namespace tarrabel {

// Where a batch writes its results.
enum class DestinationChoice {
    NextToArchives,  // beside each source file
    AskForFolder,    // a folder the user picks when the batch starts
    AlwaysFolder,    // the fixed folder of the settings ([GENERAL] AlwaysPath)
    Desktop,
    GivenFolder,     // the folder named in the request
};

// The settings a batch follows: the window's normal ones, or those of the
// drag-and-drop start (DDMODE), which has sections of its own.
enum class SettingsProfile { Normal, DragAndDrop };

}  // namespace tarrabel
