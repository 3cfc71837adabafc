// Lumenframe's featured photographs, in the order of their numbers (web/art/make-photos.mjs).
import photo01 from "../../assets/photos/photo-01.webp";
import photo02 from "../../assets/photos/photo-02.webp";
import photo03 from "../../assets/photos/photo-03.webp";
import photo04 from "../../assets/photos/photo-04.webp";
import photo05 from "../../assets/photos/photo-05.webp";
import photo06 from "../../assets/photos/photo-06.webp";
import photo07 from "../../assets/photos/photo-07.webp";
import photo08 from "../../assets/photos/photo-08.webp";

export const featuredPhotos: readonly string[] = [photo01, photo02, photo03, photo04, photo05, photo06, photo07, photo08];
