#pragma once
// The main window's commands for creating and restructuring card files.

class Tfmordalin;

// "새파일" (Ctrl+N) and the new-file button: the new-file wizard; the new
// card file is opened when the user asks for it.
void N2Click(Tfmordalin *main);

// "파일 재구성 (데이타구조 수정)" (Ctrl+Shift+R): the restructure dialog on
// the open card file.
void N39Click(Tfmordalin *main);
