// Keeps the SDL library non-empty until its backend lands.
