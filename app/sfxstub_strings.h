/* The stub's string table: compiled into its resources by sfxstub.rc on
   Windows and handed to the POSIX stand-in by the program itself. Plain C
   preprocessor text, as the resource compiler reads it too. */
#ifndef TAVLIN_APP_SFXSTUB_STRINGS_H
#define TAVLIN_APP_SFXSTUB_STRINGS_H

#define IDS_WINDOW_TITLE 103
#define IDS_WINDOW_CLASS 109

#define TEXT_WINDOW_TITLE "OMBREL"
#define TEXT_WINDOW_CLASS "SELFEXTRACT"

#endif
