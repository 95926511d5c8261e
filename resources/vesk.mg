# The engine's magic source for typing files of unlisted extensions by
# their first bytes. Each description holds the phrase the engine maps to
# a file type; libmagic's own tests (compound documents, tar, JSON, text)
# answer before these.

# Archives
0	string		PK\003\004	Zip archive data
0	string		PK\005\006	Zip archive data (empty)

# Documents
0	string		%PDF-		PDF document
>5	string		x		\b, version %.3s
0	string		\377WPC		WordPerfect document
0	string		{\\rtf		Rich Text Format data
0	string		AT&TFORM	DjVu document
>12	string		DJVU		\b, single page
>12	string		DJVM		\b, multiple pages

# Images
0	string		GIF87a		GIF image data, version 87a
0	string		GIF89a		GIF image data, version 89a
0	beshort		0xffd8		JPEG image data
0	string		MM\000\052	TIFF image data, big-endian
0	string		II\052\000	TIFF image data, little-endian
0	string		\211PNG\r\n\032\n	PNG image data
0	string		BM
>14	ulelong		12		PC bitmap, OS/2 1.x format
>14	ulelong		40		PC bitmap, Windows 3.x format
>14	ulelong		108		PC bitmap, Windows 95/NT4 and newer format
>14	ulelong		124		PC bitmap, Windows 98/2000 and newer format

# Audio and video
0	string		ID3		Audio file with ID3 version 2, MPEG ADTS, layer III
0	beshort&0xfffe	0xfffa		MPEG ADTS, layer III, v1
0	beshort&0xfffe	0xfff2		MPEG ADTS, layer III, v2
0	beshort&0xfffe	0xffe2		MPEG ADTS, layer III, v2.5
0	string		RIFF
>8	string		AVI\040		RIFF (little-endian) data, AVI
0	belong		0x000001ba	MPEG video: MPEG sequence, program stream
0	belong		0x000001b3	MPEG video: MPEG sequence

# Flash
0	string		FWS		Macromedia Flash data
>3	byte		x		\b, version %d
0	string		CWS		Macromedia Flash data (compressed)
>3	byte		x		\b, version %d

# Programs and databases
0	string		\177ELF		ELF
>16	leshort		2		executable
>16	leshort		3		shared object, executable
>16	leshort		1		relocatable
0	string		SQLite\040format\0403	SQLite 3.x database
