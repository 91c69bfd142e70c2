/**
 * Movies frame by frame: {@link dolvek.varnesk2.MovieReader} reads any frame of a movie by its
 * number, as ARGB pixels or a {@code BufferedImage}; {@link dolvek.varnesk2.MovieWriter} writes
 * an AVI file frame by frame, uncompressed or through one of the installed compressors. Both
 * report failures as {@link dolvek.varnesk2.core.HResultException}, which names the operation,
 * the file and the status code.
 */
package dolvek.varnesk2;
