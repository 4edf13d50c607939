// Sources of this library arrive with its components; this unit keeps the library buildable.
